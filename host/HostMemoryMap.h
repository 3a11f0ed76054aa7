// The process's own address space as the kernel maps it: whether a range of
// addresses may be read or written without faulting. Used by the crash
// report's stack walk and memory listings, which must never fault themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// True when every byte of [address, address + size) lies in mapped pages with
// read (or write) permission. A size of 0 is true.
bool IsReadableRange(uintptr_t address, size_t size);
bool IsWritableRange(uintptr_t address, size_t size);

// One mapping of a file into the process: address range and the file's path.
struct MappedFileRange {
    uintptr_t start;
    uintptr_t end;
    std::string path;
};
// Every file mapping of the process, in address order.
std::vector<MappedFileRange> ListMappedFileRanges();

} // namespace host
