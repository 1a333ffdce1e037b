// Reads arbitrary decrypted bytes as the plain form of a stored credential.
#include "service/crypto.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString text;
    qsizetype pos = 0;
    if (CCrypto::ReadPlainForm(bytes, pos, text) && (pos < 0 || pos > bytes.size())) {
        __builtin_trap();
    }
    return 0;
}
