/*
 * Stores the SVNs of a platform as given and compares or returns them. The constructor checks no
 * sizes, so the number of components is whatever the caller passed.
 */
#include "attestationparsers/x509/Tcb.h"

#include <stdexcept>
#include <utility>

namespace movra::zuv::tolm::parser::x509 {

Tcb::Tcb(std::vector<uint8_t> cpuSvn, std::vector<uint8_t> componentSvns, uint32_t pceSvn)
    : cpuSvn_(std::move(cpuSvn)), componentSvns_(std::move(componentSvns)), pceSvn_(pceSvn)
{
}

bool Tcb::operator==(const Tcb& other) const
{
    return componentSvns_ == other.componentSvns_ && cpuSvn_ == other.cpuSvn_ && pceSvn_ == other.pceSvn_;
}

uint8_t Tcb::getComponentSvn(uint32_t index) const
{
    // The bound is the actual vector size, not 16: a default-constructed Tcb throws even for index
    // 0.
    if (index >= componentSvns_.size()) {
        throw std::out_of_range("vector");
    }
    return componentSvns_[index];
}

const std::vector<uint8_t>& Tcb::getComponentSvns() const
{
    return componentSvns_;
}

uint32_t Tcb::getPceSvn() const
{
    return pceSvn_;
}

const std::vector<uint8_t>& Tcb::getCpuSvn() const
{
    return cpuSvn_;
}

} // namespace movra::zuv::tolm::parser::x509
