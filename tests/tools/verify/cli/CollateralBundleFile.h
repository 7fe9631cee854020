// A JSON collateral bundle written from a collateral folder, for the tests that hand zuv-verify one.
#pragma once

#include "RunProgram.h"
#include "support/ScratchFolder.h"
#include "zuv/host/Collateral.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace movra::zuv::verifytest {

// A bundle of the folder's seven files; the documents as JSON objects when asked, and the member
// edit applied to the bundle before it is written.
inline void writeBundle(const std::filesystem::path& folder, const std::filesystem::path& bundle,
                        bool documentsAsObjects, const std::function<void(rapidjson::Document&)>& edit = {})
{
    rapidjson::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    for (size_t i = 0; i < std::size(host::COLLATERAL_FILE_NAMES); ++i) {
        const std::string text = fileText(folder / host::COLLATERAL_FILE_NAMES[i]);
        rapidjson::Value value;
        if (documentsAsObjects && std::string_view(host::COLLATERAL_FILE_NAMES[i]).ends_with(".json")) {
            rapidjson::Document parsed(&allocator);
            parsed.Parse(text.c_str());
            value.CopyFrom(parsed, allocator);
        } else {
            value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        }
        document.AddMember(rapidjson::StringRef(host::COLLATERAL_BUNDLE_NAMES[i]), value, allocator);
    }
    if (edit) {
        edit(document);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    writeFile(bundle, std::string_view(buffer.GetString(), buffer.GetSize()));
}

} // namespace movra::zuv::verifytest
