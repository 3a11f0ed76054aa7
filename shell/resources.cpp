// Reading the resource library. Every field is read through a bounded reader;
// an entry whose block reaches past the file, or whose fields overrun their
// block, makes the whole file unusable rather than half-read.
#include "shell/resources.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "kavel/core/KErr.h"
#include "shell/appaddex.h"
#include "shell/errlog.h"

#include <cstdlib>
#include <cstring>

namespace {

// Little-endian fields from a fixed span; a read that does not fit fails and
// every later read fails too.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U8(uint8_t& out) { return Take(&out, 1); }
    bool U16(uint16_t& out) {
        uint8_t b[2];
        if (!Take(b, 2))
            return false;
        out = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t& out) {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool Text(std::string& out) {
        uint16_t length = 0;
        if (!U16(length) || size_ - position_ < length)
            return ok_ = false;
        out.assign(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        return true;
    }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return position_ == size_; }

  private:
    bool Take(void* out, size_t count) {
        if (!ok_ || size_ - position_ < count)
            return ok_ = false;
        std::memcpy(out, data_ + position_, count);
        position_ += count;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

bool ParseDialog(uint16_t id, Reader& in, ResourceDialog& out) {
    uint16_t icon = 0;
    out.id = id;
    if (!in.U16(out.flags) || !in.U16(icon) || icon >= uint16_t(DialogIcon::Count))
        return false;
    out.icon = DialogIcon(icon);
    return in.Text(out.caption) && in.Text(out.text) && in.Text(out.okLabel) && in.Text(out.cancelLabel) &&
           in.AtEnd();
}

bool ParseAccelerators(Reader& in, std::vector<ResourceAccel>& out) {
    uint16_t count = 0;
    if (!in.U16(count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        ResourceAccel accel{};
        uint8_t zero = 0;
        if (!in.U8(accel.flags) || !in.U8(zero) || !in.U16(accel.key) || !in.U16(accel.command))
            return false;
        out.push_back(accel);
    }
    return in.AtEnd();
}

bool ParseEntry(const uint8_t* data, size_t size, uint16_t type, uint16_t id, uint32_t offset,
                uint32_t length, ResourceSet& set) {
    if (offset > size || size - offset < length)
        return false;
    Reader block(data + offset, length);
    switch (ResourceType(type)) {
        case ResourceType::String:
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
        default:
            return false;
    }
}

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
    const ResourceDialog& dialog = *ProgramResources().FindDialog(106);
    host::ShowMessageBox(dialog.text + "\n\n" + path, dialog.caption, host::kMbOk | host::kMbIconStop);
    KErrSuppressReports(1);
    RunExitCallbacks(1);
    ErrorLogFlush(true);
    host::ExitProcess(1);
}

} // namespace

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

std::optional<ResourceSet> ParseResourceFile(const uint8_t* data, size_t size) {
    Reader in(data, size);
    uint32_t magic = 0;
    uint16_t version = 0, count = 0;
    if (!in.U32(magic) || !in.U16(version) || !in.U16(count) || magic != kResourceMagic ||
        version != kResourceVersion)
        return std::nullopt;
    ResourceSet set;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t type = 0, id = 0;
        uint32_t offset = 0, length = 0;
        if (!in.U16(type) || !in.U16(id) || !in.U32(offset) || !in.U32(length))
            return std::nullopt;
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
    gLibrary = ParseResourceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return gLibrary.has_value();
}

void LoadResourceLibrary() {
    const std::string path = host::ProgramDir() + kResourceFileName;
    if (!LoadResourceLibraryFrom(path))
        MissingLibrary(path);
    RegisterExitCallback(FreeResourceLibrary);
}

void FreeResourceLibrary(uint8_t /*fatal*/) {
    gLibrary.reset();
}

uint32_t GetResourceLocale() {
    const std::string* text = nullptr;
    if (const ResourceSet* library = ResourceLibrary())
        text = library->FindString(3);
    if (!text)
        text = ProgramResources().FindString(3);
    if (!text)
        return 1033;
    const std::string digits = text->substr(0, 16);
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
}

const ResourceSet& ProgramResources() {
    static const ResourceSet set = MakeProgramResources();
    return set;
}
