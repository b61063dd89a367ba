// The served device's history as JSON, and the passes a query names: ?at= on the routes that
// answer the device as it is, ?to= on the scenario's, the history's page on its own.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lab/serve/serve_device.h"

namespace lab::serve {

// One answer of GET /api/history holds at most this many keys and segments: about 1.5 MB and
// 300 KB of JSON. A longer history comes in pages, each naming where the next one begins.
inline constexpr std::size_t MAX_HISTORY_KEYS = 65536;
inline constexpr std::size_t MAX_HISTORY_SEGMENTS = 256;

// A query parameter's whole number, from 0 to `max`; BadRequest, naming `name`, for anything
// else (a sign, a point, an exponent, a space, nothing).
uint64_t parse_query_number(std::string_view value, std::string_view name, uint64_t max);

// The page as GET /api/history answers it.
nlohmann::json history_json(const HistoryPage& page);

// The scenario's file name, as a download saves it.
std::string scenario_file_name(uint64_t segment, uint64_t pass);

} // namespace lab::serve
