#pragma once

#include <cstdint>

// Flags with which requests on a connection are opened. They keep the names of the
// classic internet-client flags; libcurl keeps no cache, so the two cache flags only
// document intent.
namespace http_flags {

inline constexpr std::uint32_t kReload = 0x80000000u;          // always fetch from the server
inline constexpr std::uint32_t kNoCacheWrite = 0x04000000u;    // never write the answer to a cache
inline constexpr std::uint32_t kKeepConnection = 0x00400000u;  // ask the server to keep it open
inline constexpr std::uint32_t kExistingConnect = 0x20000000u; // use the connection already open
inline constexpr std::uint32_t kSecure = 0x00800000u;          // TLS (https)

} // namespace http_flags
