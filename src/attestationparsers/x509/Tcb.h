#pragma once

#include <cstdint>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// The trusted computing base of a platform as its PCK certificate states it.
class Tcb {
public:
    // Empty vectors and PCE SVN 0.
    Tcb() = default;
    Tcb(std::vector<uint8_t> cpuSvn, std::vector<uint8_t> componentSvns, uint32_t pceSvn);

    Tcb(const Tcb&) = default;
    Tcb(Tcb&&) = default;
    Tcb& operator=(const Tcb&) = default;
    Tcb& operator=(Tcb&&) = default;
    virtual ~Tcb() = default;

    // Equal component SVNs, CPU SVN and PCE SVN.
    virtual bool operator==(const Tcb& other) const;
    // The SVN at this index (index 0 holds component 1). Throws std::out_of_range "vector" for an
    // index at or beyond the number of components.
    virtual uint8_t getComponentSvn(uint32_t index) const;
    // The sixteen component SVNs, component 1 first.
    virtual const std::vector<uint8_t>& getComponentSvns() const;
    // The PCE SVN.
    virtual uint32_t getPceSvn() const;
    // The CPU SVN, 16 bytes.
    virtual const std::vector<uint8_t>& getCpuSvn() const;

private:
    std::vector<uint8_t> cpuSvn_;
    std::vector<uint8_t> componentSvns_;
    uint32_t pceSvn_ = 0;
};

} // namespace movra::zuv::tolm::parser::x509
