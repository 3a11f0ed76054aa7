// The ".dat" tables by name: the column layouts of the game's unit, order,
// weapon, flingy, image and sprite tables (element size and count per named
// column, in file order), and a table of one layout whose columns are
// reached by their names, written through the column writer and read back.
#pragma once
#include "tools/DatWriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DatColumnLayout {
    std::string_view name;
    uint32_t size;  // bytes per element: 1, 2 or 4
    uint32_t count; // elements
};

struct DatLayout {
    std::string_view file; // the name in the archive
    std::vector<DatColumnLayout> columns;
};

const DatLayout& UnitsDatLayout();
const DatLayout& OrdersDatLayout();
const DatLayout& WeaponsDatLayout();
const DatLayout& FlingyDatLayout();
const DatLayout& ImagesDatLayout();
const DatLayout& SpritesDatLayout();
// The file's size: the sum of its columns.
uint32_t DatLayoutBytes(const DatLayout& layout);

class DatTable {
  public:
    // Every column of the layout, all values 0.
    explicit DatTable(const DatLayout& layout);
    // A named column's values; the name must be one of the layout's.
    std::vector<uint32_t>& operator[](std::string_view name);
    const std::vector<uint32_t>& operator[](std::string_view name) const;
    void Fill(std::string_view name, uint32_t value);
    const DatLayout& Layout() const { return *layout_; }
    // The file's bytes; false with a message naming the column when a value
    // does not fit its size.
    bool Write(std::vector<uint8_t>& out, std::string& error) const;
    // The table back from a file's bytes; false with a message when the size
    // is not the layout's.
    static bool Read(const DatLayout& layout, const std::vector<uint8_t>& bytes, DatTable& out,
                     std::string& error);

  private:
    size_t IndexOf(std::string_view name) const;

    const DatLayout* layout_;
    std::vector<DatColumnData> columns_;
};
