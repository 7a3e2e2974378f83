// A library that only the search-path tests load: it answers a fixed value.
extern "C" __declspec(dllexport) int tessra_probe_answer() { return 42; }
