/*
 * Produces altered copies of a DER encoding in two ways. Some functions work on the raw octets and
 * overwrite, cut or append without regard to structure. The others parse the input into a tree of
 * Node values, alter one element and encode the tree again, which computes the enclosing lengths
 * anew. Apart from editElements, which follows a path, they address elements by pre-order index
 * with the outermost as 0. Collecting, replacing and encoding must visit nodes in the same order,
 * each with a counter starting at 0, or an index would name different elements.
 */
#include "testpki/checks/DerMutations.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace movra::zuv::testpki {

namespace {

using Bytes = std::vector<uint8_t>;

// A DER element taken apart independently of the decoders: identifier, content, and the elements
// inside a constructed one.
struct Node {
    uint8_t tag = 0;
    Bytes content;
    // Filled only when the constructed bit of the tag is set. DER wrapped in an OCTET STRING, such
    // as an extension's value, stays plain content and gets no nodes of its own.
    std::vector<Node> children;
};

// Moves position past the length octets. Below 0x80 the first octet is the length itself;
// otherwise its low seven bits count the big-endian octets that follow. 82 01 2C gives count 2,
// then 0x01, then 0x012C, which is 300.
size_t readLength(const Bytes& bytes, size_t& position)
{
    size_t length = bytes.at(position++);
    if ((length & 0x80) != 0) {
        const size_t count = length & 0x7F;
        length = 0;
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | bytes.at(position++);
        }
    }
    return length;
}

// Reads one element at position and leaves position just behind it, which lets the loop below step
// through sibling elements. The identifier is taken as a single octet.
Node parseNode(const Bytes& bytes, size_t& position)
{
    Node node;
    node.tag = bytes.at(position++);
    const size_t length = readLength(bytes, position);
    node.content.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                        bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
    position += length;
    if ((node.tag & 0x20) != 0) {
        // The inner position counts from the start of this node's content, not from the start of
        // the whole input.
        for (size_t inner = 0; inner < node.content.size();) {
            node.children.push_back(parseNode(node.content, inner));
        }
    }
    return node;
}

// How one element's length is written when the tree is encoded again.
enum class LengthForm {
    Shortest,
    OneOctetLonger, // long form with a leading zero octet: BER, not DER
    Indefinite,     // 0x80 ... 00 00: BER for constructed elements
    OneMore,        // the length one too large
    OneLess,        // the length one too small
};

struct Encoding {
    size_t target = 0; // the element (in pre-order) written with the form
    LengthForm form = LengthForm::Shortest;
};

// Lengths below 128 take one octet. Larger ones are split into octets from the low end, each put
// in front of the last, and then prefixed with 0x80 plus their count: 300 gives 2C, then 01 2C,
// then 82 01 2C.
Bytes shortestLength(size_t length)
{
    if (length < 0x80) {
        return {static_cast<uint8_t>(length)};
    }
    Bytes octets;
    for (size_t rest = length; rest != 0; rest >>= 8) {
        octets.insert(octets.begin(), static_cast<uint8_t>(rest));
    }
    octets.insert(octets.begin(), static_cast<uint8_t>(0x80 | octets.size()));
    return octets;
}

// Encodes bottom-up: the children come first, and this node's length is taken from their actual
// encoded size. A child whose length field grew is thus counted correctly by its ancestors, and
// the targeted element is the only one with an unusual length. The counter is shared by the whole
// recursion and numbers the nodes in pre-order.
Bytes encodeNode(const Node& node, const Encoding& encoding, size_t& index)
{
    const bool isTarget = index++ == encoding.target;
    Bytes content;
    // A node with children is rebuilt from them. Its stored content still holds the octets from
    // parsing and would undo any change made to a child.
    if (node.children.empty()) {
        content = node.content;
    } else {
        for (const Node& child : node.children) {
            const Bytes encoded = encodeNode(child, encoding, index);
            content.insert(content.end(), encoded.begin(), encoded.end());
        }
    }
    Bytes out = {node.tag};
    const LengthForm form = isTarget ? encoding.form : LengthForm::Shortest;
    Bytes length = shortestLength(content.size());
    switch (form) {
    case LengthForm::Shortest:
        break;
    case LengthForm::OneOctetLonger:
        // A short length needs a long-form prefix, so 05 becomes 81 05. A long one gets a zero
        // behind its first octet and a count raised by one, so 81 C8 becomes 82 00 C8.
        if (length.size() == 1) {
            length = {0x81, length[0]};
        } else {
            length.insert(length.begin() + 1, 0x00);
            ++length[0];
        }
        break;
    case LengthForm::Indefinite:
        // Applied to primitive elements too, where BER does not allow the indefinite form. The two
        // zero octets join the content, so the enclosing lengths include them.
        length = {0x80};
        content.push_back(0x00);
        content.push_back(0x00);
        break;
    case LengthForm::OneMore:
        // Only the length changes, not the content. At a boundary its form changes as well: 127
        // octets of content are announced as 128, written 81 80.
        length = shortestLength(content.size() + 1);
        break;
    case LengthForm::OneLess:
        // A length of 0 cannot go lower, and subtracting from an unsigned 0 would wrap to a huge
        // value, so an empty element keeps length 0.
        length = shortestLength(content.empty() ? 0 : content.size() - 1);
        break;
    }
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

size_t countNodes(const Node& node)
{
    size_t count = 1;
    for (const Node& child : node.children) {
        count += countNodes(child);
    }
    return count;
}

constexpr uint8_t TAG_BOOLEAN = 0x01;
constexpr uint8_t TAG_OCTET_STRING = 0x04;
constexpr uint8_t TAG_OBJECT_IDENTIFIER = 0x06;
constexpr uint8_t TAG_SEQUENCE = 0x30;

// Recognises an extension by shape alone, wherever it stands in the tree: an OBJECT IDENTIFIER
// first, an OCTET STRING last, and a BOOLEAN between them if there are three fields. The size test
// comes first because front() and back() need a non-empty list.
bool isExtension(const Node& node)
{
    const std::vector<Node>& fields = node.children;
    if (node.tag != TAG_SEQUENCE || fields.size() < 2 || fields.size() > 3) {
        return false;
    }
    return fields.front().tag == TAG_OBJECT_IDENTIFIER && fields.back().tag == TAG_OCTET_STRING &&
           (fields.size() == 2 || fields[1].tag == TAG_BOOLEAN);
}

// The tree with the critical flag of the extension at pre-order index `target` replaced (no flag
// when the octet is absent); false when that node is no extension.
bool replaceFlag(Node& node, size_t target, size_t& index, std::optional<uint8_t> flag)
{
    if (index++ == target) {
        if (!isExtension(node)) {
            return false;
        }
        // The old flag is removed before the new one goes in, so the extension never ends up with
        // two. With no new flag, this removal is the whole change.
        if (node.children.size() == 3) {
            node.children.erase(node.children.begin() + 1);
        }
        if (flag) {
            node.children.insert(node.children.begin() + 1, Node{TAG_BOOLEAN, {*flag}, {}});
        }
        return true;
    }
    for (Node& child : node.children) {
        // Once the counter has passed the target, the target was visited and refused, so the
        // remaining siblings cannot contain it.
        if (index > target) {
            break;
        }
        if (replaceFlag(child, target, index, flag)) {
            return true;
        }
    }
    return false;
}

constexpr uint8_t TAG_INTEGER = 0x02;
constexpr uint8_t SIGN_BIT = 0x80;

// The INTEGER contents of the tree that a mutation rewrites, each with the node's pre-order index.
void collectIntegers(const Node& node, size_t& index, std::vector<std::pair<size_t, Bytes>>& found)
{
    const size_t own = index++;
    // Empty contents are left out because integerMutations reads the first octet of each entry.
    if (node.tag == TAG_INTEGER && !node.content.empty()) {
        found.emplace_back(own, node.content);
    }
    for (const Node& child : node.children) {
        collectIntegers(child, index, found);
    }
}

// The tree with the content of the primitive node at pre-order index `target` replaced.
bool replaceContent(Node& node, size_t target, size_t& index, const Bytes& content)
{
    if (index++ == target) {
        node.content = content;
        return true;
    }
    for (Node& child : node.children) {
        if (index > target) {
            break;
        }
        if (replaceContent(child, target, index, content)) {
            return true;
        }
    }
    return false;
}

// The encoding of the node, with the elements inside the one that `path` leads to edited.
Bytes encodeEdited(const Node& node, std::span<const size_t> path, const std::function<void(MutantList&)>& edit)
{
    MutantList children;
    for (size_t child = 0; child < node.children.size(); ++child) {
        size_t index = 0;
        // SIZE_MAX is an index no node reaches, so every element below this child gets its
        // shortest length.
        children.push_back(!path.empty() && child == path.front()
                               ? encodeEdited(node.children[child], path.subspan(1), edit)
                               : encodeNode(node.children[child], Encoding{SIZE_MAX, LengthForm::Shortest}, index));
    }
    if (path.empty()) {
        if ((node.tag & 0x20) == 0) {
            throw std::invalid_argument("DER edit: the path leads to a primitive element");
        }
        edit(children);
    } else if (path.front() >= node.children.size()) {
        throw std::out_of_range("DER edit: no element " + std::to_string(path.front()));
    }
    Bytes content;
    for (const Bytes& child : children) {
        content.insert(content.end(), child.begin(), child.end());
    }
    Bytes out = {node.tag};
    const Bytes length = shortestLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The flag of an extension node, absent when left out.
std::optional<Bytes> flagOf(const Node& extension)
{
    return extension.children.size() == 3 ? std::optional<Bytes>(extension.children[1].content) : std::nullopt;
}

// Counts every node, not just extensions, because replaceFlag looks its target up by the same
// numbering.
void collectExtensions(const Node& node, size_t& index, std::vector<std::pair<size_t, std::optional<Bytes>>>& found)
{
    const size_t own = index++;
    if (isExtension(node)) {
        found.emplace_back(own, flagOf(node));
    }
    for (const Node& child : node.children) {
        collectExtensions(child, index, found);
    }
}

} // namespace

MutantList criticalFlagMutations(const Bytes& der)
{
    size_t position = 0;
    const Node tree = parseNode(der, position);
    std::vector<std::pair<size_t, std::optional<Bytes>>> extensions;
    size_t index = 0;
    collectExtensions(tree, index, extensions);
    MutantList mutants;
    for (const auto& [target, current] : extensions) {
        for (const std::optional<uint8_t> flag : {std::optional<uint8_t>{}, std::optional<uint8_t>{0xFF},
                                                  std::optional<uint8_t>{0x01}, std::optional<uint8_t>{0x00}}) {
            // Skips the flag the extension already has, which would only reproduce the input. An
            // extension without a flag gives three mutants, for FF, 01 and 00; one with FF also
            // gives three, for no flag, 01 and 00.
            if (flag ? current == Bytes{*flag} : !current) {
                continue;
            }
            // Each mutant starts from a new copy of the parsed tree, so changes do not add up from
            // one mutant to the next.
            Node changed = tree;
            size_t at = 0;
            replaceFlag(changed, target, at, flag);
            size_t encoded = 0;
            mutants.push_back(encodeNode(changed, Encoding{SIZE_MAX, LengthForm::Shortest}, encoded));
        }
    }
    return mutants;
}

MutantList integerMutations(const Bytes& der)
{
    size_t position = 0;
    const Node tree = parseNode(der, position);
    std::vector<std::pair<size_t, Bytes>> integers;
    size_t index = 0;
    collectIntegers(tree, index, integers);
    MutantList mutants;
    for (const auto& [target, content] : integers) {
        const bool negative = (content[0] & SIGN_BIT) != 0;
        std::vector<Bytes> contents;
        contents.push_back(content);
        // The added octet repeats the sign, so the value stays the same while the encoding is no
        // longer minimal: 05 becomes 00 05, and 80 becomes FF 80.
        contents.back().insert(contents.back().begin(), negative ? 0xFF : 0x00);
        // Only a 00 that keeps the value non-negative is dropped: 00 80 (128) becomes 80 (-128). A
        // lone 00 is the value zero and has to stay, hence the size test.
        if (content.size() > 1 && content[0] == 0x00 && (content[1] & SIGN_BIT) != 0) {
            contents.emplace_back(content.begin() + 1, content.end());
        }
        for (const Bytes& changedContent : contents) {
            Node changed = tree;
            size_t at = 0;
            replaceContent(changed, target, at, changedContent);
            size_t encoded = 0;
            mutants.push_back(encodeNode(changed, Encoding{SIZE_MAX, LengthForm::Shortest}, encoded));
        }
    }
    return mutants;
}

Bytes editElements(const Bytes& der, const std::vector<size_t>& path, const std::function<void(MutantList&)>& edit)
{
    size_t position = 0;
    const Node tree = parseNode(der, position);
    return encodeEdited(tree, path, edit);
}

MutantList lengthMutations(const Bytes& der)
{
    size_t position = 0;
    const Node tree = parseNode(der, position);
    MutantList mutants;
    const size_t nodes = countNodes(tree);
    // countNodes matches the numbering in encodeNode, so the targets 0 to nodes - 1 reach each
    // element once, with four mutants apiece.
    for (size_t target = 0; target < nodes; ++target) {
        for (const LengthForm form :
             {LengthForm::OneOctetLonger, LengthForm::Indefinite, LengthForm::OneMore, LengthForm::OneLess}) {
            size_t index = 0;
            mutants.push_back(encodeNode(tree, Encoding{target, form}, index));
        }
    }
    return mutants;
}

MutantList octetMutations(const Bytes& der)
{
    // The fixed seed makes a failing mutant reproducible. The output of std::mt19937 is fixed by
    // the standard but that of the distribution is not, so the random octets can differ between
    // standard libraries.
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> octet(0, 255);
    MutantList mutants;
    for (size_t position = 0; position < der.size(); ++position) {
        const uint8_t original = der[position];
        // One random octet is drawn at every position, even if it is then dropped as a repeat, so
        // the draws at later positions do not depend on the octets before them.
        std::vector<uint8_t> values = {static_cast<uint8_t>(original ^ 0x01), static_cast<uint8_t>(original ^ 0x80),
                                       0x00, 0xFF, static_cast<uint8_t>(octet(generator))};
        for (size_t i = 0; i < values.size(); ++i) {
            const bool repeated = std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i),
                                            values[i]) != values.begin() + static_cast<std::ptrdiff_t>(i);
            // For an original 01 the candidates are 00, 81, 00, FF and the random octet. The
            // second 00 is dropped here, as the random octet is if it equals 01 or an earlier
            // candidate.
            if (values[i] == original || repeated) {
                continue;
            }
            mutants.push_back(der);
            mutants.back()[position] = values[i];
        }
    }
    return mutants;
}

MutantList cutsAndAdditions(const Bytes& der)
{
    MutantList mutants;
    // Starts at length 0, so the empty input is among the cuts, and stops before the full length,
    // which would be the unchanged encoding.
    for (size_t length = 0; length < der.size(); ++length) {
        mutants.emplace_back(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (const Bytes& tail : {Bytes{0x00}, Bytes{0x00, 0x00}, Bytes{0x30, 0x00}, der}) {
        mutants.push_back(der);
        mutants.back().insert(mutants.back().end(), tail.begin(), tail.end());
    }
    return mutants;
}

} // namespace movra::zuv::testpki
