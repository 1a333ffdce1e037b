#pragma once

// The OpenSSL calls of CCrypto, through a libcrypto that is loaded (dlopen) the first time
// a credential is encrypted or read, not at the program's start: a program idle in the
// tray never needs it (bench/README.md, bench_idle_memory).

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#define QUORVEL_OPENSSL_FUNCTIONS(X)                                                               \
    X(EVP_CIPHER_CTX_free)                                                                         \
    X(EVP_CIPHER_CTX_new)                                                                          \
    X(EVP_CIPHER_CTX_set_key_length)                                                               \
    X(EVP_CIPHER_CTX_set_params)                                                                   \
    X(EVP_CIPHER_fetch)                                                                            \
    X(EVP_CIPHER_free)                                                                             \
    X(EVP_CipherFinal_ex)                                                                          \
    X(EVP_CipherInit_ex2)                                                                          \
    X(EVP_CipherUpdate)                                                                            \
    X(EVP_DigestFinal_ex)                                                                          \
    X(EVP_DigestInit_ex2)                                                                          \
    X(EVP_DigestUpdate)                                                                            \
    X(EVP_MD_CTX_free)                                                                             \
    X(EVP_MD_CTX_new)                                                                              \
    X(EVP_MD_CTX_reset)                                                                            \
    X(EVP_MD_fetch)                                                                                \
    X(EVP_MD_free)                                                                                 \
    X(OSSL_LIB_CTX_free)                                                                           \
    X(OSSL_LIB_CTX_new)                                                                            \
    X(OSSL_PARAM_construct_end)                                                                    \
    X(OSSL_PARAM_construct_size_t)                                                                 \
    X(OSSL_PROVIDER_load)                                                                          \
    X(OSSL_PROVIDER_unload)

// The library's entry points, each named as in OpenSSL's headers.
struct OpenSslLibrary
{
#define QUORVEL_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    QUORVEL_OPENSSL_FUNCTIONS(QUORVEL_OPENSSL_POINTER)
#undef QUORVEL_OPENSSL_POINTER
    // Loaded, with every entry point found.
    bool ready = false;
};

// Loaded once, at the first call; `ready` is false (and a problem line printed once) when
// libcrypto 3 cannot be loaded.
const OpenSslLibrary& OpenSsl();
