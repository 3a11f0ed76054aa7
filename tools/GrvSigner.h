// Signing and checking of GRV archive images for our tools: the maker's MD5
// digest of the signed region with the "(signature)" file counted as zeros,
// an RSA signature over it stored least significant byte first after the
// signature file's 8 header bytes.
#pragma once
#include "tools/GrvBuilder.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A signer for GrvBuilder::SetSigner. The archive's signature slot must be
// as long as the key's modulus (GrvArchiveOptions::signatureBytes).
GrvSignFunction GrvMakeSigner(std::string privateKeyPem);

// Signs a built image in place through its "(signature)" file.
bool GrvSignImage(std::vector<uint8_t>& image, const std::string& privateKeyPem, std::string& error);

// Checks an image's signature with the public key; the result codes are those
// of KFileAuthenticateArchive (KFILE_AUTH_VERIFIED when it verifies).
uint32_t GrvVerifyImage(std::span<const uint8_t> image, const std::string& publicKeyPem);
