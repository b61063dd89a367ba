// A result's bytes between a worker process and the parent: CBOR, through nlohmann-json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lab/scenario/result.h"

namespace lab {

std::string serialize(const Result& result);
// nullopt when the bytes are no whole result: a document of another shape, a field of
// another type or out of its range, a field missing or one too many, bytes after it.
std::optional<Result> deserialize(std::string_view bytes);

} // namespace lab
