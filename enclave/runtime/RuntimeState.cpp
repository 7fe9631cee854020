#include "runtime/RuntimeState.h"

#include "runtime/ImageSettings.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace movra::zuv::runtime {
namespace {

// Written only while the runtime starts or stops, before or after every other call; the flag
// publishes the copy.
ZuvRuntimeHostServices servicesCopy{};
std::uint8_t measurementCopy[32]{};
std::atomic<bool> servicesSet{false};

// Written only while the runtime starts or stops, like the services.
std::uint8_t settingsCopy[ZUV_RUNTIME_IMAGE_SETTINGS_MAX]{};
std::size_t settingsSize = 0;

// In the static TLS block (the image is loaded with dlopen): no __tls_get_addr on each access, and
// no dynamic TLS block, which the sanitizer runtime can misread in its leak check at exit.
[[gnu::tls_model("initial-exec")]] thread_local unsigned outsideDepth = 0;

} // namespace

const ZuvRuntimeHostServices* hostServices() noexcept
{
    return servicesSet.load(std::memory_order_acquire) ? &servicesCopy : nullptr;
}

void setHostServices(const ZuvRuntimeHostServices* services, const std::uint8_t* measurement) noexcept
{
    servicesSet.store(false, std::memory_order_release);
    if (services == nullptr) {
        servicesCopy = ZuvRuntimeHostServices{};
        std::memset(measurementCopy, 0, sizeof measurementCopy);
        return;
    }
    servicesCopy = *services;
    std::memcpy(measurementCopy, measurement, sizeof measurementCopy);
    servicesSet.store(true, std::memory_order_release);
}

void copyMeasurement(std::uint8_t* destination) noexcept
{
    std::memcpy(destination, measurementCopy, sizeof measurementCopy);
}

void setImageSettings(std::span<const std::uint8_t> settings) noexcept
{
    settingsSize = std::min<std::size_t>(settings.size(), sizeof settingsCopy);
    std::memset(settingsCopy, 0, sizeof settingsCopy);
    if (settingsSize != 0) {
        std::memcpy(settingsCopy, settings.data(), settingsSize);
    }
}

std::span<const std::uint8_t> imageSettings() noexcept
{
    return {settingsCopy, settingsSize};
}

bool threadIsOutside() noexcept
{
    return outsideDepth != 0;
}

OutsideScope::OutsideScope() noexcept
{
    ++outsideDepth;
}

OutsideScope::~OutsideScope()
{
    --outsideDepth;
}

} // namespace movra::zuv::runtime
