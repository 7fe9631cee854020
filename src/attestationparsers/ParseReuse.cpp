/*
 * Keeps each thread's scopes as a stack linked through enclosing_, so scopes must end in reverse
 * order on the thread that made them.
 */
#include "attestationparsers/ParseReuse.h"

namespace movra::zuv::tolm::parser {

namespace {
thread_local ParseReuseScope* activeScope = nullptr;
} // namespace

ParseReuseScope::ParseReuseScope() : enclosing_(activeScope)
{
    activeScope = this;
}

ParseReuseScope::~ParseReuseScope()
{
    activeScope = enclosing_;
}

ParseReuseScope* ParseReuseScope::active() noexcept
{
    return activeScope;
}

} // namespace movra::zuv::tolm::parser
