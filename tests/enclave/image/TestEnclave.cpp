// The calls of the test enclave image. Each works as a bridge would: it reads the host's record
// once, works on enclave copies and writes its outputs back.
#include "image/TestEnclave.h"

#include "runtime/EnclaveMemory.h"
#include "runtime/Memory.h"
#include "runtime/OutsideCalls.h"
#include "runtime/Report.h"
#include "runtime/Sha256.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace rt = movra::zuv::runtime;

// Answers the calls that the host makes into the test enclave image. An entry typically gets an
// untyped record pointer, takes an enclave copy through readRecord, works on that copy and stores
// it back whole through writeRecord. The returned status tells whether the call could be carried
// out, while an ok field, where the record has one, carries the answer of the runtime function
// being exercised. Between calls only the counter and the enclave heap keep state: a block made by
// allocate lives until its pointer is passed to release.
extern "C" std::uint32_t zuvTestProbeValue(void)
{
    return movra::zuv::testenclave::IMAGE_PROBE_VALUE;
}

namespace movra::zuv::testenclave {
namespace {

// Atomic, so that calls running on several threads each get a different count.
std::atomic<std::uint64_t> counter{0};
// Only the addresses of these bytes matter: they identify a waiter to the runtime's wait and wake
// functions, and no entry reads or writes the contents.
char eventSlots[EVENT_SLOTS];

// Copies the host's record once, after checking that all of it lies outside the enclave; on false,
// copy is left as it was. Entries then check and use the copy, so a host thread that changes its
// record meanwhile cannot alter a value already checked.
template <typename Record>
bool readRecord(const void* record, Record& copy) noexcept
{
    if (record == nullptr || !rt::isOutsideEnclave(record, sizeof(Record))) {
        return false;
    }
    // Keeps the processor from starting the copy speculatively with a pointer that the range check
    // refuses.
    rt::speculationBarrier();
    std::memcpy(&copy, record, sizeof copy);
    return true;
}

// Checks nothing itself, so the pointer must be one that readRecord has accepted. Input fields are
// written back too, with the values that were copied.
template <typename Record>
void writeRecord(void* record, const Record& copy) noexcept
{
    std::memcpy(record, &copy, sizeof copy);
}

// Xorshift generator. The state must not be zero, as zero would only yield zero again; from state
// 1 the first result is 270369. Equal seeds give equal sequences, so a stress run can be repeated.
std::uint32_t nextRandom(std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

std::uint32_t ping(void* record)
{
    PingRecord ping{};
    if (!readRecord(record, ping)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    ping.answer = ping.value * 3 + 1;
    ping.recordOutsideEnclave = rt::isOutsideEnclave(record, sizeof ping) ? 1 : 0;
    ping.recordInsideEnclave = rt::isWithinEnclave(record, sizeof ping) ? 1 : 0;
    writeRecord(record, ping);
    return CALL_SUCCESS;
}

std::uint32_t count(void* record)
{
    CounterRecord answer{};
    // The record holds no input; reading it serves to check the pointer before writeRecord uses
    // it.
    if (!readRecord(record, answer)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // fetch_add returns the value before the addition, so the first call answers 1. A refused
    // record is not counted.
    answer.count = counter.fetch_add(1) + 1;
    writeRecord(record, answer);
    return CALL_SUCCESS;
}

std::uint32_t queryRegion(void* record)
{
    RegionQueryRecord query{};
    if (!readRecord(record, query)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // The address is a plain number from the host that is classified and never dereferenced here,
    // so a test may ask about any range.
    const auto* address = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(query.address));
    query.within = rt::isWithinEnclave(address, query.size) ? 1 : 0;
    query.outside = rt::isOutsideEnclave(address, query.size) ? 1 : 0;
    writeRecord(record, query);
    return CALL_SUCCESS;
}

std::uint32_t allocate(void* record)
{
    AllocationRecord allocation{};
    if (!readRecord(record, allocation)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    void* memory = rt::enclaveAllocate(allocation.size);
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    // A failed allocation is written back as pointer 0, with aligned and inside 0 too, before the
    // out-of-memory status is returned.
    allocation.pointer = address;
    allocation.aligned = memory != nullptr && address % 16 == 0 ? 1 : 0;
    allocation.inside = memory != nullptr && rt::isWithinEnclave(memory, allocation.size) ? 1 : 0;
    if (memory != nullptr && allocation.size != 0) {
        std::memset(memory, 0xA5, allocation.size); // every byte handed out is usable
    }
    writeRecord(record, allocation);
    return memory != nullptr ? CALL_SUCCESS : CALL_ERROR_OUT_OF_MEMORY;
}

// Nothing is written back, so the host's record still shows the old pointer after the free.
std::uint32_t release(void* record)
{
    AllocationRecord allocation{};
    if (!readRecord(record, allocation)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    rt::enclaveFree(reinterpret_cast<void*>(static_cast<std::uintptr_t>(allocation.pointer)));
    return CALL_SUCCESS;
}

// Allocates and frees buffers of random sizes, each filled with a pattern that is checked before
// it is freed, keeping up to 32 alive at a time.
std::uint32_t stressHeap(void* record)
{
    StressRecord stress{};
    if (!readRecord(record, stress)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    constexpr std::size_t slots = 32;
    rt::EnclaveBuffer buffers[slots];
    std::uint8_t patterns[slots] = {};
    // The lowest bit is set to keep the state nonzero, as nextRandom requires; seeds 4 and 5
    // therefore give the same run.
    std::uint32_t state = stress.seed | 1;
    std::uint32_t failures = 0;
    const auto intact = [](const rt::EnclaveBuffer& buffer, std::uint8_t pattern) {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (buffer.data()[i] != pattern) {
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t round = 0; round < stress.rounds; ++round) {
        const std::size_t slot = nextRandom(state) % slots;
        // The slot's old contents are checked now because the slot is refilled below.
        if (buffers[slot] && !intact(buffers[slot], patterns[slot])) {
            ++failures;
        }
        // About one round in eight draws a size up to 65535, the others one up to 511, which mixes
        // large and small blocks on the heap.
        const std::size_t size = (nextRandom(state) % 8 == 0) ? nextRandom(state) % 65536 : nextRandom(state) % 512;
        // The new block is allocated while the slot still holds its old one.
        buffers[slot] = rt::EnclaveBuffer::allocate(size);
        if (!buffers[slot] || reinterpret_cast<std::uintptr_t>(buffers[slot].data()) % 16 != 0 ||
            !rt::isWithinEnclave(buffers[slot].data(), size)) {
            ++failures;
            continue;
        }
        patterns[slot] = static_cast<std::uint8_t>(nextRandom(state));
        std::memset(buffers[slot].data(), patterns[slot], size);
    }
    // Buffers that no later round replaced have not been checked since they were filled.
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (buffers[slot] && !intact(buffers[slot], patterns[slot])) {
            ++failures;
        }
    }
    // Failures are reported in the record only; the call itself still succeeds.
    stress.failures = failures;
    writeRecord(record, stress);
    return CALL_SUCCESS;
}

std::uint32_t memoryStats(void* record)
{
    MemoryStatsRecord answer{};
    if (!readRecord(record, answer)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    const rt::EnclaveMemoryStats stats = rt::enclaveMemoryStats();
    answer = MemoryStatsRecord{stats.inUseBytes, stats.peakBytes, stats.liveAllocations, stats.regionSize};
    writeRecord(record, answer);
    return CALL_SUCCESS;
}

std::uint32_t sha256(void* record)
{
    Sha256Record request{};
    // A null data pointer is accepted only with size 0, and the range check is skipped for that
    // size.
    if (!readRecord(record, request) || (request.data == nullptr && request.size != 0) ||
        (request.size != 0 && !rt::isOutsideEnclave(request.data, request.size))) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // data and size come from the host, so their own range check needs a barrier of its own before
    // they are used.
    rt::speculationBarrier();
    // Hashing runs over an enclave copy, so the host cannot change the bytes between two steps.
    rt::EnclaveBuffer copy = rt::EnclaveBuffer::allocate(request.size);
    if (!copy) {
        return CALL_ERROR_OUT_OF_MEMORY;
    }
    if (!rt::boundedCopy(copy.data(), copy.size(), request.data, request.size)) {
        return CALL_ERROR_UNEXPECTED;
    }
    rt::Sha256 digest;
    bool ok = digest.open();
    const std::size_t chunk = request.chunkSize == 0 ? copy.size() : request.chunkSize;
    for (std::size_t offset = 0; ok && offset < copy.size(); offset += chunk) {
        // The last step takes what is left: 10 bytes with a chunk of 4 are added as 4, 4 and 2.
        const std::size_t length = copy.size() - offset < chunk ? copy.size() - offset : chunk;
        ok = digest.add(copy.data() + offset, length);
    }
    // The digest is taken only if every step succeeded, while close is reached either way.
    ok = ok && digest.digest(request.digest);
    digest.close();
    request.ok = ok ? 1 : 0;
    writeRecord(record, request);
    return CALL_SUCCESS;
}

std::uint32_t report(void* record)
{
    ReportRecord request{};
    // The output range is checked along with the inputs, before anything is written to it.
    if (!readRecord(record, request) || request.targetInfo == nullptr || request.reportData == nullptr ||
        request.report == nullptr || !rt::isOutsideEnclave(request.targetInfo, rt::TARGET_INFO_SIZE) ||
        !rt::isOutsideEnclave(request.reportData, rt::REPORT_DATA_SIZE) ||
        !rt::isOutsideEnclave(request.report, rt::REPORT_SIZE)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    rt::speculationBarrier();
    rt::EnclaveBuffer target = rt::EnclaveBuffer::allocate(rt::TARGET_INFO_SIZE);
    rt::EnclaveBuffer data = rt::EnclaveBuffer::allocate(rt::REPORT_DATA_SIZE);
    rt::EnclaveBuffer made = rt::EnclaveBuffer::allocateZeroed(rt::REPORT_SIZE);
    if (!target || !data || !made) {
        return CALL_ERROR_OUT_OF_MEMORY;
    }
    if (!rt::boundedCopy(target.data(), target.size(), request.targetInfo, rt::TARGET_INFO_SIZE) ||
        !rt::boundedCopy(data.data(), data.size(), request.reportData, rt::REPORT_DATA_SIZE)) {
        return CALL_ERROR_UNEXPECTED;
    }
    request.ok = rt::createReport(target.data(), data.data(), made.data()) ? 1 : 0;
    // The copy of the report data is wiped as soon as createReport is done with it.
    rt::secureZero(data.data(), data.size());
    // The report is made in enclave memory and copied out only on success, so a failed
    // createReport leaves the host's report buffer untouched.
    if (request.ok == 1 && !rt::boundedCopy(request.report, rt::REPORT_SIZE, made.data(), made.size())) {
        return CALL_ERROR_UNEXPECTED;
    }
    writeRecord(record, request);
    return CALL_SUCCESS;
}

std::uint32_t selfTarget(void* record)
{
    SelfTargetRecord answer{};
    if (!readRecord(record, answer)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    answer.ok = rt::selfTargetInfo(answer.targetInfo) ? 1 : 0;
    writeRecord(record, answer);
    return CALL_SUCCESS;
}

std::uint32_t cpuid(void* record)
{
    CpuidRecord request{};
    if (!readRecord(record, request)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    request.ok = rt::outsideCpuid(request.leaf, request.subleaf, request.registers) ? 1 : 0;
    writeRecord(record, request);
    return CALL_SUCCESS;
}

// Shared body of the four event entries, which pass their own call number as which. Both slot
// numbers must be below 16 for every kind of call, even one that uses a single slot or only the
// mask.
std::uint32_t eventCall(void* record, std::uint32_t which)
{
    EventRecord request{};
    if (!readRecord(record, request) || request.slot >= EVENT_SLOTS || request.otherSlot >= EVENT_SLOTS) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    bool ok = false;
    switch (which) {
    case CALL_WAIT:
        ok = rt::outsideWait(&eventSlots[request.slot]);
        break;
    case CALL_WAKE:
        ok = rt::outsideWake(&eventSlots[request.slot]);
        break;
    case CALL_WAKE_AND_WAIT:
        ok = rt::outsideWakeAndWait(&eventSlots[request.slot], &eventSlots[request.otherSlot]);
        break;
    default: {
        const void* waiters[EVENT_SLOTS];
        std::size_t count = 0;
        // Gathers the chosen slots without gaps: mask 0b1010 gives the addresses of slots 1 and 3
        // and a count of 2. Mask bits from 16 up are ignored.
        for (std::uint32_t slot = 0; slot < EVENT_SLOTS; ++slot) {
            if ((request.slotMask >> slot) & 1U) {
                waiters[count++] = &eventSlots[slot];
            }
        }
        ok = rt::outsideWakeMany(waiters, count);
        break;
    }
    }
    request.ok = ok ? 1 : 0;
    writeRecord(record, request);
    return CALL_SUCCESS;
}

std::uint32_t wait(void* record)
{
    return eventCall(record, CALL_WAIT);
}

std::uint32_t wake(void* record)
{
    return eventCall(record, CALL_WAKE);
}

std::uint32_t wakeAndWait(void* record)
{
    return eventCall(record, CALL_WAKE_AND_WAIT);
}

std::uint32_t wakeMany(void* record)
{
    return eventCall(record, CALL_WAKE_MANY);
}

// The exception leaves the entry uncaught, and the record is never touched.
std::uint32_t throwing(void*)
{
    throw std::runtime_error("a call that throws");
}

std::uint32_t probe(void* record)
{
    ProbeRecord answer{};
    if (!readRecord(record, answer)) {
        return CALL_ERROR_INVALID_PARAMETER;
    }
    // The host process has a function of the same name that answers 0x4057, so 0x1A6E shows that
    // the image was bound to its own definition.
    answer.value = zuvTestProbeValue();
    writeRecord(record, answer);
    return CALL_SUCCESS;
}

} // namespace movra::zuv::testenclave
