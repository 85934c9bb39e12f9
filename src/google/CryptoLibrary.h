#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

// The OpenSSL functions the Google sign-in signs with. libcrypto is loaded at the first
// signature rather than linked: it is megabytes that every start of the window and every
// command would map and relocate, while only a Google run signs anything. libcurl's TLS brings
// the same library, so it is there wherever the program can reach Google at all.
struct CryptoFunctions
{
    decltype(&BIO_new_mem_buf) bioNewMemBuf;
    decltype(&BIO_free) bioFree;
    decltype(&PEM_read_bio_PrivateKey) pemReadBioPrivateKey;
    decltype(&EVP_PKEY_get_base_id) pkeyGetBaseId;
    decltype(&EVP_PKEY_free) pkeyFree;
    decltype(&EVP_MD_CTX_new) mdContextNew;
    decltype(&EVP_MD_CTX_free) mdContextFree;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestSignInit) digestSignInit;
    decltype(&EVP_DigestSign) digestSign;
};

// The table, libcrypto loaded at the first call; nullptr when it cannot be loaded.
const CryptoFunctions *cryptoFunctions();
