// One loaded enclave as the host keeps it.
#pragma once

#include "HostResources.h"
#include "ImageCopy.h"
#include "Platform.h"
#include "ThreadEvents.h"
#include "runtime/RuntimeAbi.h"

#include <atomic>
#include <cstdint>

namespace movra::zuv::host {

using EnclaveEntry = std::uint32_t (*)(std::uint32_t callIndex, void* record);
using OutsideCallObserver = void (*)(void* context, std::uint32_t index);

} // namespace movra::zuv::host

struct JarnEnclave {
    // Members are destroyed in reverse order: the image is unloaded before the region is released,
    // and the region before the image copy is closed.
    movra::zuv::host::ImageCopy image;
    movra::zuv::host::ReservedRegion region;
    movra::zuv::host::LoadedLibrary library;
    movra::zuv::host::EnclaveEntry entry = nullptr;
    movra::zuv::host::EnclaveIdentity identity;
    ZuvRuntimeHostServices services{};
    movra::zuv::host::ThreadEvents events;
    // Test hook: called at the start of every outside call (HostTesting.h).
    std::atomic<movra::zuv::host::OutsideCallObserver> observer{nullptr};
    std::atomic<void*> observerContext{nullptr};
};
