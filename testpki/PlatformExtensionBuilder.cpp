/*
 * Encodes the platform extension value as DER from field values plus a queue of deferred edits.
 * The edit methods only record lambdas; der() builds two pair lists from the fields, replays the
 * edits in call order, encodes the TCB list and then nests it in the extension list. The lists are
 * rebuilt on every such call, so the builder stays unchanged and later changes to fields are
 * picked up. Bytes given to rawDer bypass all of this.
 */
#include "testpki/PlatformExtensionBuilder.h"

#include "testpki/DerWriter.h"

#include <algorithm>
#include <stdexcept>

namespace movra::zuv::testpki {

// k is not range-checked: 3 gives "2.25.7304.1.13.1.2.3", while 17 and 18 give the same
// identifiers as PCESVN and CPUSVN.
std::string platform_oid::tcbComponent(int k)
{
    return std::string(TCB) + "." + std::to_string(k);
}

namespace {

// One element of a pair list: normally SEQUENCE { identifier, value }, but every part can be
// replaced, dropped or extended.
struct PairElement {
    std::string oid; // the identifier by which edits find the element
    // Kept apart from oid, so the written identifier can be changed while edits still find the
    // element under its old name.
    Bytes identifierDer;
    // When empty and holdsTcb is false, the element is written without a value.
    std::optional<Bytes> value;
    bool holdsTcb = false; // the value is the TCB list, encoded when the extension is
    std::vector<Bytes> extraElements;
    // Takes precedence over the other encoded parts; oid still serves for lookups.
    std::optional<Bytes> raw; // the whole element, when replaced
};

PairElement pair(std::string_view oid, Bytes value)
{
    return PairElement{std::string(oid), der::objectIdentifier(oid), std::move(value), false, {}, std::nullopt};
}

} // namespace

// The working state that der() creates, passes through each edit and then encodes.
struct PlatformPairLists {
    std::vector<PairElement> extension;
    std::vector<PairElement> tcb;
    bool extensionAsSet = false;
    bool tcbAsSet = false;

    std::vector<PairElement>& list(PairList which) { return which == PairList::Extension ? extension : tcb; }

    // The list holding the first element with this identifier, and its position.
    std::pair<std::vector<PairElement>*, size_t> find(std::string_view oid)
    {
        // The extension list is searched first. After renamePair(CPUSVN, FMSPC), for example, an
        // edit for FMSPC still reaches the extension's own pair, not the renamed TCB one.
        for (std::vector<PairElement>* candidate : {&extension, &tcb}) {
            const auto found = std::find_if(candidate->begin(), candidate->end(),
                                            [&](const PairElement& element) { return element.oid == oid; });
            if (found != candidate->end()) {
                return {candidate, static_cast<size_t>(found - candidate->begin())};
            }
        }
        throw std::invalid_argument("test PKI: the platform extension has no pair " + std::string(oid));
    }

    // The reference is valid only until an insertion or removal in that list.
    PairElement& element(std::string_view oid)
    {
        auto [found, index] = find(oid);
        return (*found)[index];
    }
};

namespace {

PlatformPairLists listsFromFields(const PlatformFields& fields)
{
    PlatformPairLists lists;
    // Identifiers count from 1 and the array from 0: k = 16 writes componentSvns[15] under
    // ".2.16".
    for (size_t k = 1; k <= fields.componentSvns.size(); ++k) {
        lists.tcb.push_back(
            pair(platform_oid::tcbComponent(static_cast<int>(k)), der::integer(fields.componentSvns[k - 1])));
    }
    lists.tcb.push_back(pair(platform_oid::PCESVN, der::integer(fields.pceSvn)));
    lists.tcb.push_back(pair(platform_oid::CPUSVN, der::octetString(fields.cpuSvn)));

    lists.extension.push_back(pair(platform_oid::PPID, der::octetString(fields.ppid)));
    PairElement tcb = pair(platform_oid::TCB, {});
    // pair() leaves a present but empty value. Clearing it leaves holdsTcb as the only source of
    // the value, since the TCB list cannot be encoded until the edits have run.
    tcb.value.reset();
    tcb.holdsTcb = true;
    lists.extension.push_back(tcb);
    lists.extension.push_back(pair(platform_oid::PCEID, der::octetString(fields.pceId)));
    lists.extension.push_back(pair(platform_oid::FMSPC, der::octetString(fields.fmspc)));
    lists.extension.push_back(pair(platform_oid::TYPE, der::enumerated(fields.zuvType)));
    return lists;
}

Bytes encodeElement(const PairElement& element, const Bytes& tcbValue)
{
    if (element.raw) {
        return *element.raw;
    }
    std::vector<Bytes> parts{element.identifierDer};
    // holdsTcb is tested before value, so an edit that sets or drops the value must also clear the
    // flag.
    if (element.holdsTcb) {
        parts.push_back(tcbValue);
    } else if (element.value) {
        parts.push_back(*element.value);
    }
    parts.insert(parts.end(), element.extraElements.begin(), element.extraElements.end());
    return der::sequence(parts);
}

Bytes encodeList(const std::vector<PairElement>& elements, bool asSet, const Bytes& tcbValue)
{
    std::vector<Bytes> encoded;
    for (const PairElement& element : elements) {
        encoded.push_back(encodeElement(element, tcbValue));
    }
    return asSet ? der::set(encoded) : der::sequence(encoded);
}

} // namespace

PlatformExtensionBuilder& PlatformExtensionBuilder::removePair(std::string_view oid)
{
    // The identifier is copied into the lambda because the edit runs later, in der(), when the
    // caller's string_view may no longer be valid. The other edits do the same.
    edits_.push_back([oid = std::string(oid)](PlatformPairLists& lists) {
        auto [list, index] = lists.find(oid);
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::duplicatePair(std::string_view oid)
{
    edits_.push_back([oid = std::string(oid)](PlatformPairLists& lists) {
        auto [list, index] = lists.find(oid);
        // A copy of the TCB pair keeps holdsTcb, so both pairs carry the same TCB list, including
        // later edits to it. Later edits by this identifier reach the first of the two.
        const PairElement copy = (*list)[index];
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(index) + 1, copy);
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::renamePair(std::string_view oid, std::string_view newOid)
{
    edits_.push_back([oid = std::string(oid), newOid = std::string(newOid)](PlatformPairLists& lists) {
        PairElement& element = lists.element(oid);
        // Both forms change together, so edits made after this one must use the new identifier.
        element.oid = newOid;
        element.identifierDer = der::objectIdentifier(newOid);
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::setPairValue(std::string_view oid, Bytes valueDer)
{
    edits_.push_back([oid = std::string(oid), valueDer = std::move(valueDer)](PlatformPairLists& lists) {
        PairElement& element = lists.element(oid);
        // Without this, encodeElement would write the TCB list and ignore the new value.
        element.holdsTcb = false;
        element.value = valueDer;
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::setPairIdentifierDer(std::string_view oid, Bytes identifierDer)
{
    edits_.push_back([oid = std::string(oid), identifierDer = std::move(identifierDer)](PlatformPairLists& lists) {
        // oid stays as it was, so later edits still address the pair by its former identifier.
        lists.element(oid).identifierDer = identifierDer;
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::appendToPair(std::string_view oid, Bytes elementDer)
{
    edits_.push_back([oid = std::string(oid), elementDer = std::move(elementDer)](PlatformPairLists& lists) {
        lists.element(oid).extraElements.push_back(elementDer);
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::dropPairValue(std::string_view oid)
{
    edits_.push_back([oid = std::string(oid)](PlatformPairLists& lists) {
        PairElement& element = lists.element(oid);
        // The TCB pair has no stored value, so resetting value alone would still leave the TCB
        // list in it.
        element.holdsTcb = false;
        element.value.reset();
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::replacePair(std::string_view oid, Bytes elementDer)
{
    edits_.push_back([oid = std::string(oid), elementDer = std::move(elementDer)](PlatformPairLists& lists) {
        // The element keeps its place and oid, so it can still be moved or removed, but later
        // changes to its value or identifier no longer show in the output.
        lists.element(oid).raw = elementDer;
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::addPair(PairList list, std::string_view oid, Bytes valueDer)
{
    edits_.push_back([list, oid = std::string(oid), valueDer = std::move(valueDer)](PlatformPairLists& lists) {
        // An identifier already in the list is accepted; lookups then reach the earlier pair.
        lists.list(list).push_back(pair(oid, valueDer));
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::appendElement(PairList list, Bytes elementDer)
{
    edits_.push_back([list, elementDer = std::move(elementDer)](PlatformPairLists& lists) {
        // Its oid stays empty, so edits by a real identifier pass over it, while reversing and
        // permuting still move it.
        PairElement element;
        element.raw = elementDer;
        lists.list(list).push_back(element);
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::reversePairs(PairList list)
{
    edits_.push_back([list](PlatformPairLists& lists) {
        auto& elements = lists.list(list);
        // Works on the list as it stands at this step: pairs added earlier move too, pairs added
        // later go to the end.
        std::reverse(elements.begin(), elements.end());
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::permutePairs(PairList list, std::vector<size_t> order)
{
    edits_.push_back([list, order = std::move(order)](PlatformPairLists& lists) {
        const auto& elements = lists.list(list);
        std::vector<PairElement> reordered;
        // Indices may repeat or be left out: {0, 0, 2} doubles element 0 and drops element 1 and
        // those after 2. An index past the end throws std::out_of_range from der().
        for (const size_t index : order) {
            reordered.push_back(elements.at(index));
        }
        lists.list(list) = std::move(reordered);
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::encodeAsSet(PairList list)
{
    edits_.push_back([list](PlatformPairLists& lists) {
        (list == PairList::Extension ? lists.extensionAsSet : lists.tcbAsSet) = true;
    });
    return *this;
}

PlatformExtensionBuilder& PlatformExtensionBuilder::rawDer(Bytes der)
{
    raw_ = std::move(der);
    return *this;
}

Bytes PlatformExtensionBuilder::der() const
{
    // Checked before the edits run, so an edit that would throw for an unknown identifier has no
    // effect here.
    if (raw_) {
        return *raw_;
    }
    PlatformPairLists lists = listsFromFields(fields);
    for (const Edit& edit : edits_) {
        edit(lists);
    }
    // Must follow all edits and precede the extension, which embeds these bytes. Pairs in the TCB
    // list never have holdsTcb set, so they need no nested value.
    const Bytes tcbValue = encodeList(lists.tcb, lists.tcbAsSet, {});
    return encodeList(lists.extension, lists.extensionAsSet, tcbValue);
}

} // namespace movra::zuv::testpki
