// publish: signs in to the developer-mode service through the browser login and publishes one local
// Axure preview through the client library, printing the published address. Until the desktop screens
// take over that road, the demo uses it against devservice --auto-approve.
//   publish <preview address> [--project ID] [--folder ID] [--name NAME]
// Without --project the first project the account may edit is chosen; without --folder the project's
// unorganised folder. The login page's address is printed; the poll ends with the login's expiry.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "axure/preview.h"
#include "base/strings.h"
#include "tessra/client.h"
#include "tessra/login.h"
#include "tessra/upload.h"

namespace {

int fail(const std::string& text) {
    std::cerr << text << "\n";
    return 1;
}

// Polls the pending login every second until it completes, fails or expires.
base::Result<tessra::Auth> signIn(const base::Context& ctx, const tessra::Settings& settings) {
    auto [pending, address] = tessra::NewPending(settings);
    std::cerr << "请在浏览器中确认登录：" << address << "\n";
    const tessra::Client client = tessra::NewClient(settings, {});
    for (;;) {
        auto auth = client.CompleteLogin(ctx, pending);
        if (auth || !base::is(auth.error(), tessra::ErrLoginPending)) return auth;
        TRY(ctx.check());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// The first project of the account's teams that it may edit.
base::Result<std::string> firstWritableProject(const base::Context& ctx, const tessra::Client& client) {
    TRY_ASSIGN(const auto teams, client.List(ctx, "/team/user-teams"));
    for (const auto& team : teams) {
        TRY_ASSIGN(const auto projects, client.List(ctx, "/project/team-projects", {{"teamId", team.ID}}));
        for (const auto& p : projects)
            if (p.Writable()) return p.ID;
    }
    return base::fail("没有可以上传的项目");
}

}  // namespace

int main(int argc, char** argv) {
    std::string preview, projectId, folderId, name;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--project" && i + 1 < argc) projectId = argv[++i];
        else if (a == "--folder" && i + 1 < argc) folderId = argv[++i];
        else if (a == "--name" && i + 1 < argc) name = argv[++i];
        else if (preview.empty() && !a.starts_with("--")) preview = a;
        else return fail("用法：publish <预览地址> [--project 项目ID] [--folder 文件夹ID] [--name 名称]");
    }
    if (preview.empty()) return fail("用法：publish <预览地址> [--project 项目ID] [--folder 文件夹ID] [--name 名称]");

    const base::Context ctx = base::Context::withTimeout(base::Context(), std::chrono::minutes(15));
    const tessra::Settings settings{.DeveloperMode = true};
    auto auth = signIn(ctx, settings);
    if (!auth) return fail("登录失败：" + auth.error().text());
    std::cerr << "已登录：" << auth->User.Name << "\n";
    const tessra::Client client = tessra::NewClient(settings, *auth);

    if (projectId.empty()) {
        auto chosen = firstWritableProject(ctx, client);
        if (!chosen) return fail("无法选择项目：" + chosen.error().text());
        projectId = *chosen;
    }
    const axure::Collector collector{base::http::Client(std::chrono::seconds(30)), axure::DefaultBackupRoots()};
    auto inspected = collector.Inspect(ctx, preview);
    if (!inspected) return fail(inspected.error().text());
    if (name.empty()) name = inspected->FileName.empty() ? "原型" : inspected->FileName;
    if (name.size() > 3 && base::endsWithFold(name, ".rp")) name.resize(name.size() - 3);

    std::string lastStage, lastDetail;
    auto progress = [&](const tessra::Progress& p) {
        // One line per stage, and while uploading one per file and per retry.
        if (p.Stage == lastStage && (p.Stage != "uploading" || p.Detail == lastDetail)) return;
        lastStage = p.Stage;
        lastDetail = p.Detail;
        std::cerr << p.Detail << "\n";
    };
    tessra::UploadInput input{.ProjectID = projectId, .ParentID = folderId, .Name = name, .Preview = *inspected, .AvoidNameConflict = true};
    auto result = client.Upload(ctx, collector, progress, input);
    if (!result) return fail("上传失败：" + result.error().text());
    std::cerr << "已上传 " << result->Count << " 个文件，共 " << result->Bytes << " 字节，名称：" << result->Name << "\n";
    std::cout << result->URL << std::endl;
    return 0;
}
