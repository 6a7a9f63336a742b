#pragma once

// An Ed25519 key pair made for a test, to sign stand-in updates.
#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace tarnwick::test {

// An Ed25519 key pair made for the test.
struct KeyPair {
  KeyPair() {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~KeyPair() { EVP_PKEY_free(key); }
  QString publicKey() const {
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(raw), int(length)).toBase64());
  }
  QByteArray sign(const QByteArray &content) const {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t length = sizeof sig;
    EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char *>(content.constData()), size_t(content.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<char *>(sig), int(length));
  }
  EVP_PKEY *key = nullptr;
};

} // namespace tarnwick::test
