// Signing of GRV archives for our tools and tests: the digest the signature
// check computes (MD5 of the signed region with the "(signature)" file taken
// as zeros), the signature written into the reserved file least significant
// byte first, and a check of an image against a public key.
#pragma once
#include "tools/GrvBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

// Finds the "(signature)" file of an archive image (neutral locale and
// platform, stored plain). False with a message when there is none fit to sign.
bool GrvFindSignatureSlot(const std::vector<uint8_t>& image, GrvSignatureSlot& slot, std::string& error);

// MD5 of [base, base + archive size) with the signature file counted as zeros.
bool GrvSignatureDigest(const std::vector<uint8_t>& image, const GrvSignatureSlot& slot, uint8_t digest[16]);

// Signs the image with an RSA private key (PEM). The slot's signature bytes
// must be as many as the key's modulus has.
bool GrvSignImage(std::vector<uint8_t>& image, const GrvSignatureSlot& slot, const std::string& privateKeyPem,
                  std::string& error);

// A signer for GrvBuilder::SetSigner.
GrvSignFunction GrvMakeSigner(std::string privateKeyPem);

// True when the image's signature verifies with the public key (PEM).
bool GrvVerifyImage(const std::vector<uint8_t>& image, const std::string& publicKeyPem, std::string& error);

// Signed blocks (the map check's league maps): appends the marker "NGIS" and
// the PKCS #1 v1.5 SHA-256 signature of the data and the upper-case file
// name, least significant byte first, as the program's check reads it.
bool SignBlock(std::vector<uint8_t>& data, const std::string& name, const std::string& privateKeyPem,
               std::string& error);
