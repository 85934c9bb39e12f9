#include "google/CryptoLibrary.h"

#include <dlfcn.h>

namespace {

// The soname of OpenSSL 3's libcrypto, which the headers above are of.
constexpr char kLibrary[] = "libcrypto.so.3";

template<typename Function> bool find(void *library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

const CryptoFunctions *load()
{
    // Stays loaded for the rest of the process: keys and contexts made from it may outlive a call.
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static CryptoFunctions functions {};
    const bool found = find(library, "BIO_new_mem_buf", &functions.bioNewMemBuf)
        && find(library, "BIO_free", &functions.bioFree)
        && find(library, "PEM_read_bio_PrivateKey", &functions.pemReadBioPrivateKey)
        && find(library, "EVP_PKEY_get_base_id", &functions.pkeyGetBaseId)
        && find(library, "EVP_PKEY_free", &functions.pkeyFree)
        && find(library, "EVP_MD_CTX_new", &functions.mdContextNew)
        && find(library, "EVP_MD_CTX_free", &functions.mdContextFree)
        && find(library, "EVP_sha256", &functions.sha256)
        && find(library, "EVP_DigestSignInit", &functions.digestSignInit)
        && find(library, "EVP_DigestSign", &functions.digestSign);
    return found ? &functions : nullptr;
}

} // namespace

const CryptoFunctions *cryptoFunctions()
{
    static const CryptoFunctions *const functions = load();
    return functions;
}
