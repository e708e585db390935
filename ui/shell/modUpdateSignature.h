// The origin check of a downloaded update package: an Ed25519 signature over
// the whole package file, kept beside it as the package's name + ".sig" (the
// 64 bytes of the signature, as `openssl pkeyutl -sign -rawin` writes them),
// verified against the publishing key, the public key "UpdateKey.pem" (PEM)
// of the read-only program folder. Nothing of a package is unpacked or started
// before this check has passed.
#pragma once

#include <QString>

namespace modUpdateSignature {

// "UpdateKey.pem" in the program folder.
QString KeyPath();
// The signature file of a package: its path + ".sig".
QString SignaturePath(const QString& packagePath);
// The address of a package's signature on the update server: the package's
// address + ".sig".
QString SignatureName(const QString& packageName);

// True when the package's signature file holds a valid signature of the
// package made with the publishing key; else False with the reason (no key,
// no signature, a signature of another key or of other bytes).
bool Verify(const QString& packagePath, QString& reason);

} // namespace modUpdateSignature
