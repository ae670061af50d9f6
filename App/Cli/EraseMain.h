#pragma once

#include "provisioning/LamaSource.h"

// kestro-erase's main(): the signals, the application object, the language,
// then the run. `source` is where --download-model fetches the network from.
namespace EraseMain {

int run(int argc, char** argv, const LamaSource& source);

} // namespace EraseMain
