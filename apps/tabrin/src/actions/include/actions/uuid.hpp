// Fresh identities for the sheets, charts, comments and replies that actions create: random
// version-4 UUIDs as hyphenated lower-case text. The generator is process-wide and thread-safe;
// screenshot mode seeds it so that every run creates the same identities.
#pragma once

#include <cstdint>
#include <string>

namespace tabrin::actions {

std::string new_uuid();

// Makes the sequence of new_uuid() results a fixed function of `seed` from now on.
void seed_uuid_generator(std::uint64_t seed);

}  // namespace tabrin::actions
