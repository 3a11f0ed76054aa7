// Reading the resource library. Every field is read through a bounded reader;
// an entry whose block reaches past the file, or whose fields overrun their
// block, makes the whole file unusable rather than half-read.
#include "shell/resources.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KStr.h"
#include "shell/appaddex.h"
#include "shell/errlog.h"

#include <cstdlib>
#include <cstring>

namespace {

// A text field: a u16 length and its bytes.
bool ReadText(KByteReader& in, std::string& out) {
    uint16_t length = 0;
    // The length is compared with what is left before the copy, because the copy works on a raw
    // pointer and checks nothing itself. A length of 10 with 6 bytes left fails.
    if (!in.ReadU16(length) || in.Remaining() < length)
        return false;
    out.assign(reinterpret_cast<const char*>(in.Current()), length);
    return in.Skip(length);
}

bool ParseDialog(uint16_t id, KByteReader& in, ResourceDialog& out) {
    uint16_t icon = 0;
    out.id = id;
    // The icon is tested while it is still a plain number: 0 to 3 are accepted, 4 and above fail
    // the entry before the cast.
    if (!in.ReadU16(out.flags) || !in.ReadU16(icon) || icon >= uint16_t(DialogIcon::Count))
        return false;
    out.icon = DialogIcon(icon);
    // The operands run from left to right, which is the order of the four texts in the block.
    // Bytes left over after the Cancel label fail the entry too.
    return ReadText(in, out.caption) && ReadText(in, out.text) && ReadText(in, out.okLabel) &&
           ReadText(in, out.cancelLabel) && in.Remaining() == 0;
}

bool ParseAccelerators(KByteReader& in, std::vector<ResourceAccel>& out) {
    uint16_t count = 0;
    if (!in.ReadU16(count))
        return false;
    // The count must agree with the block exactly. A count of 3 needs 2 + 3 * 6 = 20 bytes; a
    // shorter block fails inside the loop and a longer one at the final test.
    for (uint16_t i = 0; i < count; ++i) {
        ResourceAccel accel{};
        uint8_t zero = 0;
        // The filler byte is read just to keep the position right; its value is not looked at.
        if (!in.ReadU8(accel.flags) || !in.ReadU8(zero) || !in.ReadU16(accel.key) ||
            !in.ReadU16(accel.command))
            return false;
        out.push_back(accel);
    }
    return in.Remaining() == 0;
}

bool ParseNamed(KByteReader& in, NamedResource& out) {
    if (!in.ReadU16(out.kind) || !ReadText(in, out.name))
        return false;
    // Whatever follows the name is the data, so there can be no left-over bytes to refuse here,
    // and a resource without data is accepted with an empty vector.
    out.bytes.assign(in.Current(), in.Current() + in.Remaining());
    return true;
}

bool ParseEntry(const uint8_t* data, size_t size, uint16_t type, uint16_t id, uint32_t offset,
                uint32_t length, ResourceSet& set) {
    // Written as a subtraction because offset + length could wrap in 32 bits: 0xFFFFFFF0 + 0x20
    // gives 0x10. The first test has to come first, as it keeps size - offset from wrapping. With
    // a size of 100, offset 90 and length 20 leave 10 < 20 and fail.
    if (offset > size || size - offset < length)
        return false;
    KByteReader block(data + offset, length);
    switch (ResourceType(type)) {
        case ResourceType::String:
            // A string has no length field of its own; the whole block is the text. Like the other
            // cases it copies the bytes, so the set does not depend on the file buffer.
            set.strings.emplace_back(id, std::string(reinterpret_cast<const char*>(data + offset), length));
            return true;
        case ResourceType::Dialog: {
            ResourceDialog dialog;
            if (!ParseDialog(id, block, dialog))
                return false;
            set.dialogs.push_back(std::move(dialog));
            return true;
        }
        case ResourceType::Accelerators: {
            std::vector<ResourceAccel> table;
            if (!ParseAccelerators(block, table))
                return false;
            set.acceleratorTables.emplace_back(id, std::move(table));
            return true;
        }
        case ResourceType::DialogTemplate:
            set.dialogTemplates.emplace_back(id, std::vector<uint8_t>(data + offset, data + offset + length));
            return true;
        case ResourceType::Named: {
            NamedResource named;
            if (!ParseNamed(block, named))
                return false;
            set.named.push_back(std::move(named));
            return true;
        }
        // An unknown type fails the whole file instead of being skipped.
        default:
            return false;
    }
}

// Empty until a file has been parsed successfully. Pointers got from it stay good only until the
// next load or FreeResourceLibrary.
std::optional<ResourceSet> gLibrary;

ResourceSet MakeProgramResources() {
    ResourceSet set;
    set.dialogs.push_back(
        ResourceDialog{106, 0, DialogIcon::Stop, "Korvantis",
                       "Korvantis cannot start because its resource file is missing or damaged. "
                       "Reinstalling the game should bring it back. The file was looked for here:",
                       "OK", ""});
    return set;
}

// The box text of the program's own dialog 106 with the path in its detail.
[[noreturn]] void MissingLibrary(const std::string& path) {
    // The look-up cannot give null: MakeProgramResources puts dialog 106 in the set
    // unconditionally.
    const ResourceDialog& dialog = *ProgramResources().FindDialog(106);
    host::ShowMessageBox(dialog.text + "\n\n" + path, dialog.caption, host::kMbOk | host::kMbIconStop);
    KErrSuppressReports(1);
    // The 1 marks the exit as fatal, and SaveOptions, for one, then writes nothing back.
    // FreeResourceLibrary is not on the list yet, since LoadResourceLibrary registers it only
    // after a successful load.
    RunExitCallbacks(1);
    ErrorLogFlush(true);
    host::ExitProcess(1);
}

} // namespace

// A plain search in file order. The parser does not refuse duplicate ids, so the first entry with
// the id wins, here and in the look-ups below.
const std::string* ResourceSet::FindString(uint16_t id) const {
    for (const auto& [key, text] : strings)
        if (key == id)
            return &text;
    return nullptr;
}

const ResourceDialog* ResourceSet::FindDialog(uint16_t id) const {
    for (const ResourceDialog& dialog : dialogs)
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}

const std::vector<ResourceAccel>* ResourceSet::FindAccelerators(uint16_t id) const {
    for (const auto& [key, table] : acceleratorTables)
        if (key == id)
            return &table;
    return nullptr;
}

const std::vector<uint8_t>* ResourceSet::FindDialogTemplate(uint16_t id) const {
    for (const auto& [key, bytes] : dialogTemplates)
        if (key == id)
            return &bytes;
    return nullptr;
}

const NamedResource* ResourceSet::FindNamed(uint16_t kind, const char* name) const {
    // The lengths are compared first because the text comparison covers just the entry's own
    // length; without that, an entry "ok" would match a search for "okay".
    for (const NamedResource& entry : named)
        if (entry.kind == kind && entry.name.size() == KStrLen(name) &&
            KStrCompareNoCaseN(entry.name.c_str(), name, uint32_t(entry.name.size())) == 0)
            return &entry;
    return nullptr;
}

std::optional<ResourceSet> ParseResourceFile(const uint8_t* data, size_t size) {
    KByteReader in(data, size);
    uint32_t magic = 0;
    uint16_t version = 0, count = 0;
    if (!in.ReadU32(magic) || !in.ReadU16(version) || !in.ReadU16(count) || magic != kResourceMagic ||
        version != kResourceVersion)
        return std::nullopt;
    ResourceSet set;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t type = 0, id = 0;
        uint32_t offset = 0, length = 0;
        if (!in.ReadU16(type) || !in.ReadU16(id) || !in.ReadU32(offset) || !in.ReadU32(length))
            return std::nullopt;
        // The two positions are independent: the reader walks the directory in 12-byte steps from
        // byte 8 (entry 2 is at byte 32), while each block is found by its offset from the start
        // of the file.
        if (!ParseEntry(data, size, type, id, offset, length, set))
            return std::nullopt;
    }
    return set;
}

const ResourceSet* ResourceLibrary() {
    return gLibrary ? &*gLibrary : nullptr;
}

bool LoadResourceLibraryFrom(const std::string& path) {
    std::string bytes;
    if (!host::ReadWholeFile(path, bytes))
        return false;
    // A file that was read but does not parse leaves the library empty, even if one was loaded
    // before; a file that cannot be read leaves the earlier one in place.
    gLibrary = ParseResourceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return gLibrary.has_value();
}

void LoadResourceLibrary() {
    const std::string path = host::ProgramDir() + kResourceFileName;
    if (!LoadResourceLibraryFrom(path))
        MissingLibrary(path);
    // File look-ups in the archives prefer the resources' language.
    KFileSetLocale(uint16_t(GetResourceLocale() & 0xFFFF));
    RegisterExitCallback(FreeResourceLibrary);
}

void FreeResourceLibrary(uint8_t /*fatal*/) {
    gLibrary.reset();
}

uint32_t GetResourceLocale() {
    const std::string* text = nullptr;
    if (const ResourceSet* library = ResourceLibrary())
        text = library->FindString(3);
    // The program's own set holds no strings at present, so a library without string 3 ends at the
    // default below.
    if (!text)
        text = ProgramResources().FindString(3);
    if (!text)
        return 1033;
    const std::string digits = text->substr(0, 16);
    // "0409" gives 0x409 = 1033. Text that does not begin with a hexadecimal number gives 0, not
    // the default, which stands for a missing string only.
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
}

const ResourceSet& ProgramResources() {
    // Built on the first call and kept until the process ends, so it can be used before the
    // library is loaded and after it is freed.
    static const ResourceSet set = MakeProgramResources();
    return set;
}
