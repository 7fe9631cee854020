/*
 * Finds the image's own mapped segments by walking the loaded objects. findImageSegments passes an
 * address inside its own code as a marker, and the callback gathers each object's ranges but keeps
 * only those of the object that holds the marker. On failure the result is left empty.
 */
#include "runtime/ImageSegments.h"

#include <link.h>
#include <unistd.h>

#include <cstdint>

namespace movra::zuv::runtime {
namespace {

struct SegmentSearch {
    std::uintptr_t marker = 0;
    std::uintptr_t pageSize = 0;
    ImageSegments* segments = nullptr;
    bool found = false;
    bool fits = true;
};

// For the loaded object that holds search->marker, collects its loaded segments in whole pages.
int collectFromObjectHoldingMarker(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<SegmentSearch*>(data);
    ImageSegments found;
    bool holdsMarker = false;
    bool fits = true;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || header.p_memsz == 0) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t last = start + header.p_memsz - 1;
        holdsMarker = holdsMarker || (search->marker >= start && search->marker <= last);
        // The scan goes on past the limit, because the marker may lie in a later segment; an
        // oversized object that does not hold it must not fail the search.
        if (found.count == MAXIMUM_IMAGE_SEGMENTS) {
            fits = false;
            continue;
        }
        const std::uintptr_t firstPage = start & ~(search->pageSize - 1);
        // The page's last byte rather than one past it, so that a segment at the top of the
        // address space does not wrap. With 4096-byte pages, start 0x1234 and last 0x2010 give
        // 0x1000 to 0x2FFF, size 0x2000.
        const std::uintptr_t lastPageEnd = (last | (search->pageSize - 1));
        found.regions[found.count++] = AddressRegion{firstPage, lastPageEnd - firstPage + 1};
    }
    if (!holdsMarker) {
        return 0;
    }
    search->found = true;
    search->fits = fits;
    *search->segments = found;
    return 1;
}

} // namespace

bool findImageSegments(ImageSegments& segments) noexcept
{
    segments = ImageSegments{};
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return false;
    }
    SegmentSearch search;
    search.marker = reinterpret_cast<std::uintptr_t>(&findImageSegments);
    search.pageSize = static_cast<std::uintptr_t>(pageSize);
    search.segments = &segments;
    dl_iterate_phdr(&collectFromObjectHoldingMarker, &search);
    if (!search.found || !search.fits || segments.count == 0) {
        segments = ImageSegments{};
        return false;
    }
    return true;
}

} // namespace movra::zuv::runtime
