#pragma once

#include <string>
#include <vector>

namespace qs {

// The whole of the file at `path` in `text`; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& text);

// The TLS certificate and key of a data directory: read when they exist, otherwise made
// once, self-signed, for `names` (host names and IP addresses), and kept. `caFile` is the
// certificate's file, which a client adds to what it trusts (the program's "[Server]
// cafile" setting).
bool EnsureCertificate(const std::string& dir, const std::vector<std::string>& names,
                       std::string& certPem, std::string& keyPem, std::string& caFile,
                       std::string& error);

// The secret of `path` (32 random bytes, made once, readable by its owner only), which
// signs the Digest nonces: every service process of one data directory shares it.
bool EnsureSecretKey(const std::string& path, std::string& key, std::string& error);

} // namespace qs
