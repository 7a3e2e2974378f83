// The state file of the benchmarks that watch the running desktop program: developer mode, signed in
// as the designer of tools/devservice/seed.json on `service`, with `selection` as the chosen destination.
#pragma once

#include <cstdio>
#include <utility>

#include "devservice.h"
#include "tessra/state.h"

namespace benchproc {

inline bool saveDesignerState(devservice::Service& service, tessra::Selection selection = {}) {
    tessra::State state;
    state.Settings.DeveloperMode = true;
    state.Auth = {.Token = service.issueToken("u-designer"),
                  .User = {.ID = "u-designer", .Name = "设计师小王"},
                  .Server = std::get<0>(state.Settings.Servers())};
    state.Selection = std::move(selection);
    if (auto saved = tessra::Save(state); !saved) {
        std::fprintf(stderr, "state: %s\n", saved.error().text().c_str());
        return false;
    }
    return true;
}

}  // namespace benchproc
