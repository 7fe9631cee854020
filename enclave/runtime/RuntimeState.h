// The runtime's internal state shared between its files: the region hand-over, the host services
// and the guard that marks a thread as being inside an outside call. Not for the image's own code.
#pragma once

#include "runtime/AddressRange.h"
#include "runtime/RuntimeAbi.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace movra::zuv::runtime {

// Starts the enclave heap over the region and takes the image's own segments as enclave memory
// too; false when the region is unusable.
bool attachEnclaveMemory(void* base, std::size_t size, std::span<const AddressRegion> imageSegments) noexcept;
// Forgets the region and the segments; every enclave allocation becomes invalid.
void detachEnclaveMemory() noexcept;

// The host services handed over at start, or null before start and after stop.
const ZuvRuntimeHostServices* hostServices() noexcept;
// Keeps a copy of the services and the host's measurement (start), or forgets them (null).
void setHostServices(const ZuvRuntimeHostServices* services, const std::uint8_t* measurement) noexcept;
// The host's measurement of this image, as handed over at start (zero before).
void copyMeasurement(std::uint8_t* destination) noexcept;

// Keeps a copy of the image settings handed over at start (at most ZUV_RUNTIME_IMAGE_SETTINGS_MAX
// bytes), or forgets them (empty).
void setImageSettings(std::span<const std::uint8_t> settings) noexcept;

// True while the calling thread is inside an outside call or another host service.
bool threadIsOutside() noexcept;

// Marks the calling thread as outside the enclave for its lifetime.
class OutsideScope {
public:
    OutsideScope() noexcept;
    ~OutsideScope();
    OutsideScope(const OutsideScope&) = delete;
    OutsideScope& operator=(const OutsideScope&) = delete;
};

} // namespace movra::zuv::runtime
