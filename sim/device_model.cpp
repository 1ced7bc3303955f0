#include "device_model.h"

#include "device/field_table.h"
#include "device/parameter_file.h"
#include "device/protocol.h"
#include "frame_parser.h"

namespace melvaro::sim {
namespace {

constexpr std::size_t kBodyStart = command::kWriteHead.size();

std::string Refusal(std::string meaning) {
    return meaning + " (refused)";
}

} // namespace

DeviceModel::DeviceModel(const ParameterBlock& block) : block_(block) {}

DeviceAnswer DeviceModel::Apply(std::string_view frame) {
    if (frame == command::kRead) {
        std::string reply;
        reply.reserve(kReadReplySize);
        reply += Head(command::kRead);
        reply.append(reinterpret_cast<const char*>(block_.Bytes().data()), ParameterBlock::kSize);
        reply += '}';
        return {std::move(reply), "read", {}};
    }
    if (frame == command::kSave) {
        return Store();
    }
    if (frame == command::kExit) {
        return {std::string(command::kExit), "exit", {}};
    }
    const bool closed = frame.ends_with('}');
    if (closed && frame.size() == kWriteCommandSize && frame.starts_with(command::kWriteHead)) {
        return ApplyBulkWrite(frame);
    }
    // A live frame is its key, one value byte and "}".
    if (closed && frame.size() >= 3 && FrameParser::IsLiveKey(frame.substr(0, frame.size() - 2))) {
        if (frame.starts_with(command::kEffectSelect)) {
            return ApplyEffectSelect(frame);
        }
        return ApplyLive(frame);
    }
    return {std::string(kErrorReply), "unknown frame", {}};
}

DeviceAnswer DeviceModel::ApplyLive(std::string_view frame) {
    const std::string_view key = frame.substr(0, frame.size() - 2);
    const auto liveByte = static_cast<std::uint8_t>(frame[frame.size() - 2]);
    const FieldAt at = *FieldForKey(key);
    const FieldFacts& facts = FactsOf(at.field);
    const std::string name = FieldName(at.field, at.index);
    const std::uint8_t value = ValueFromLive(at.field, liveByte);
    // A byte that no value in range encodes to (0, an even tone byte, 200 for a
    // percentage) is a sender fault: the device keeps its setting and says so.
    if (value < facts.min || value > facts.max || LiveValue(at.field, value) != liveByte) {
        return {std::string(kErrorReply),
                Refusal(name + ": live byte " + std::to_string(liveByte) + " is no value in " +
                        std::to_string(facts.min) + ".." + std::to_string(facts.max)),
                {}};
    }
    block_[FieldOffset(at.field, at.index)] = value;
    return {std::string(frame), name + " = " + std::to_string(value), {}};
}

DeviceAnswer DeviceModel::ApplyEffectSelect(std::string_view frame) {
    const auto program = static_cast<std::uint8_t>(frame[frame.size() - 2]);
    if (program < 1 || program > 3) {
        return {std::string(kErrorReply),
                Refusal("effect program: " + std::to_string(program) + " is not 1..3"),
                {}};
    }
    activeProgram_ = program - 1;
    return {std::string(frame), "effect program = " + std::to_string(program), {}};
}

DeviceAnswer DeviceModel::ApplyBulkWrite(std::string_view frame) {
    // Any body byte is taken: a block read from a device or a file may hold values
    // outside the panels' ranges, and a bulk write hands them back unchanged.
    for (std::size_t i = 0; i < ParameterBlock::kSize; ++i) {
        const auto wire = static_cast<std::uint8_t>(frame[kBodyStart + i]);
        block_[i] = static_cast<std::uint8_t>(wire - BulkOffset(i));
    }
    return {std::string(Head(command::kWriteHead)) + '}', "bulk write (97 bytes)", {}};
}

DeviceAnswer DeviceModel::Store() {
    if (storeFile_.empty()) {
        return {std::string(command::kSave), "store", {}};
    }
    const FileResult result = SaveParameterFile(storeFile_, block_);
    if (!result.ok()) {
        // The device could not keep its settings: answering "{save}" would report
        // a failure as success.
        std::string problem = "cannot store the block in " + storeFile_;
        if (!result.systemMessage.empty()) {
            problem += ": " + result.systemMessage;
        }
        return {std::string(kErrorReply), Refusal("store: " + problem), problem};
    }
    return {std::string(command::kSave), "store (written to " + storeFile_ + ")", {}};
}

} // namespace melvaro::sim
