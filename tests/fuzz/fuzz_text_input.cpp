// Input # and Line Input # on any file: every read returns an item or raises
// a VBError (input past end of file, type mismatch, overflow), and each read
// moves on, so reading a file of n bytes ends after at most n + 1 reads.
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "common/VBFile.h"

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte chooses the reads, the rest is the file.
    const uint8_t plan = data[0];
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("input.txt"), data + 1, size - 1);
    try {
        VB::TextFile f(path, VB::OpenMode::Input);
        size_t reads = 0;
        for (int k = 0; !f.Eof(); ++k) {
            kestrel::fuzz::FuzzCheck(++reads <= size + 1, "a read did not move on");
            try {
                switch ((plan >> ((k % 4) * 2)) & 3) {
                case 0: (void)f.LineInput(); break;
                case 1: (void)f.InputItem(); break;
                case 2: (void)f.InputNumber(); break;
                default:
                    if (k & 1) (void)f.InputString();
                    else (void)f.InputBool();
                    break;
                }
            } catch (const VBError& e) {
                // A type mismatch leaves the item to a read of another type;
                // read the rest of the line as text so the next read moves on.
                if (e.Number() == 62) break;
                if (!f.Eof()) (void)f.LineInput();
            }
        }
        try {
            (void)f.LineInput();
            kestrel::fuzz::FuzzCheck(false, "Line Input read past the end of the file");
        } catch (const VBError& e) {
            kestrel::fuzz::FuzzCheck(e.Number() == 62, "reading past the end is not error 62");
        }
    } catch (const VBError&) {
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_text_input, Init, FuzzOne)
