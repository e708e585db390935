/*
 * Checks an update package against a detached signature and a public key read from the program
 * folder. Verify goes from key to signature to package and stops at the first failure, so a bad
 * key or signature is reported before the package is opened. Each failure returns false with a
 * sentence in the caller's reason; success leaves that text empty. Nothing is kept between calls:
 * the key is loaded afresh every time, and owning pointers release the OpenSSL objects on every
 * return path.
 */
#include "ui/shell/modUpdateSignature.h"

#include "platform/folders/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace modUpdateSignature {

namespace {

constexpr qint64 kSignatureBytes = 64;
// Far above any installer; a larger file is no package of ours.
constexpr qint64 kMaxPackageBytes = qint64(4) << 30;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The publishing key, or null with the reason.
std::unique_ptr<EVP_PKEY, PkeyFree> LoadKey(QString& reason) {
    const QString path = KeyPath();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("The program folder holds no update key (") + path + QStringLiteral(").");
        return nullptr;
    }
    const QByteArray pem = f.read(64 * 1024);
    // The memory BIO reads straight from pem without copying it, so pem has to outlive bio; the
    // declaration order ensures that.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The PEM reader accepts other key types too, such as RSA, so the type is checked separately.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        reason = QStringLiteral("The update key ") + path + QStringLiteral(" is not an Ed25519 public key.");
        return nullptr;
    }
    return key;
}

} // namespace

QString KeyPath() { return Folders::Join(Folders::ProgramDir(), QStringLiteral("UpdateKey.pem")); }

QString SignaturePath(const QString& packagePath) {
    const QString wanted = packagePath + QStringLiteral(".sig");
    const QString found = Folders::FindExisting(wanted);
    // With no file found, the expected path is returned, which lets Verify name the missing
    // signature in its message.
    return found.isEmpty() ? wanted : found;
}

QString SignatureName(const QString& packageName) { return packageName + QStringLiteral(".sig"); }

bool Verify(const QString& packagePath, QString& reason) {
    reason.clear();
    const QString name = QFileInfo(packagePath).fileName();
    std::unique_ptr<EVP_PKEY, PkeyFree> key = LoadKey(reason);
    if (!key) return false;

    const QString sigPath = SignaturePath(packagePath);
    QFile sigFile(sigPath);
    if (!QFileInfo(sigPath).isFile() || !sigFile.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("The update package ") + name + QStringLiteral(" is not signed: its signature ") +
                 QFileInfo(sigPath).fileName() + QStringLiteral(" is missing.");
        return false;
    }
    // Asking for one byte more than allowed exposes an overlong file: 70 bytes on disk give 65
    // here and are refused, while exactly 64 pass.
    const QByteArray sig = sigFile.read(kSignatureBytes + 1);
    if (sig.size() != kSignatureBytes) {
        reason = QStringLiteral("The signature ") + QFileInfo(sigPath).fileName() +
                 QStringLiteral(" is not an Ed25519 signature (64 bytes).");
        return false;
    }

    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("The update package ") + name + QStringLiteral(" cannot be read.");
        return false;
    }
    const qint64 size = package.size();
    if (size > kMaxPackageBytes) {
        reason = QStringLiteral("The update package ") + name + QStringLiteral(" is too large to be one.");
        return false;
    }
    // Ed25519 signs the whole message at once: the file is mapped, not copied.
    static const unsigned char kEmpty = 0;
    // An empty file cannot be mapped, so size 0 uses a dummy pointer and a null result always
    // means a failed mapping. The mapping lasts only while package is open.
    const unsigned char* bytes = size > 0 ? package.map(0, size) : &kEmpty;
    if (!bytes) {
        reason = QStringLiteral("The update package ") + name + QStringLiteral(" cannot be read.");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, hence the null digest argument. OpenSSL may return 0 or a
    // negative value on failure, so only a result of exactly 1 counts as success.
    const bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                                       size_t(sig.size()), bytes, size_t(size)) == 1;
    if (!good)
        reason = QStringLiteral("The update package ") + name +
                 QStringLiteral(" is not signed with the publishing key of this program.");
    return good;
}

} // namespace modUpdateSignature
