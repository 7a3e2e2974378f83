// devservice: the local Tessra stand-in as a program, for the demo and developer mode.
//   devservice [--seed FILE] [--port N] [--web-port N] [--storage-port N] [--auto-approve]
//              [--storage-rate BYTES] [--storage-drop N] [--storage-hold] [--storage-ignore-expect] [--store DIR]
//              [--update-key FILE --update-version VERSION --update-package FILE]
// With the update options it publishes a signed update feed on object storage: the key file holds the
// standard Base64 Ed25519 private key (32 bytes) that the demo made for this run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>

#include "devservice.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
    std::string seed;
    std::string storeFolder;
    int port = 3000;
    int webPort = 8899;
    int storagePort = 0;
    bool autoApprove = false;
    bool ignoreExpect = false;
    std::string updateKey, updateVersion, updatePackage;
    devservice::StorageFault flaky;  // a slow or flaky object storage, for the demo
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) seed = argv[++i];
        else if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (a == "--web-port" && i + 1 < argc) webPort = std::atoi(argv[++i]);
        else if (a == "--storage-port" && i + 1 < argc) storagePort = std::atoi(argv[++i]);
        else if (a == "--auto-approve") autoApprove = true;
        else if (a == "--storage-rate" && i + 1 < argc) flaky.rate = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--storage-drop" && i + 1 < argc) flaky.dropEvery = std::atoi(argv[++i]);
        else if (a == "--storage-hold") flaky.hold = true;
        else if (a == "--storage-ignore-expect") ignoreExpect = true;
        else if (a == "--update-key" && i + 1 < argc) updateKey = argv[++i];
        else if (a == "--update-version" && i + 1 < argc) updateVersion = argv[++i];
        else if (a == "--update-package" && i + 1 < argc) updatePackage = argv[++i];
        else if (a == "--store" && i + 1 < argc && argv[i + 1][0] != '\0') storeFolder = argv[++i];
        else {
            std::cerr << "usage: devservice [--seed FILE] [--port N] [--web-port N] [--storage-port N] [--auto-approve]\n"
                         "                  [--storage-rate BYTES] [--storage-drop N] [--storage-hold] [--storage-ignore-expect] [--store DIR]\n"
                         "                  [--update-key FILE --update-version VERSION --update-package FILE]\n";
            return 2;
        }
    }
    // Every thread inherits the blocked signals; the main thread waits for one and stops the service.
    const loopback::StopSignals stopSignals;

    devservice::Service service;
    if (!seed.empty()) {
        if (auto r = service.seedFile(seed); !r) {
            std::cerr << r.error().text() << "\n";
            return 1;
        }
    }
    if (!storeFolder.empty()) {
        if (auto r = service.setStoreFolder(storeFolder); !r) {
            std::cerr << r.error().text() << "\n";
            return 1;
        }
    }
    service.setAutoApprove(autoApprove);
    service.setStorageIgnoresExpect(ignoreExpect);
    if (flaky.rate > 0 || flaky.dropEvery > 0 || flaky.hold) service.addStorageFault(flaky);
    service.setLogger([](const std::string& line) { std::cerr << line << "\n"; });
    auto started = service.start("127.0.0.1", port, storagePort);
    if (!started) {
        std::cerr << started.error().text() << "\n";
        return 1;
    }
    auto web = service.startWeb("127.0.0.1", webPort);
    if (!web) {
        std::cerr << web.error().text() << "\n";
        return 1;
    }
    if (!updateKey.empty()) {
        auto whole = [](const std::string& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string{std::istreambuf_iterator<char>(in), {}};
        };
        std::string key = whole(updateKey);
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        auto feed = service.publishUpdate({.version = updateVersion, .notes = "本地开发服务发布的测试更新。",
                                           .package = whole(updatePackage), .privateKey = key});
        if (!feed) {
            std::cerr << feed.error().text() << "\n";
            return 1;
        }
        std::cout << "update feed " << service.updateUrl("update-linux-amd64.json") << std::endl;
    }
    std::cout << "devservice listening on " << service.url() << ", login page on http://127.0.0.1:" << *web << std::endl;
    // Clients trust the object storage through CURL_CA_BUNDLE=<this file>.
    std::cout << "object storage on " << service.storageUrl() << ", CA file " << service.caFile() << std::endl;
    stopSignals.wait();
    service.stop();
    return 0;
}
