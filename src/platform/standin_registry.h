// The stand-in's registry tree, internal to the stand-in: standin.cpp empties
// it on reset().
#pragma once

namespace canio::standin {

void reset_registry();

}  // namespace canio::standin
