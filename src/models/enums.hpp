/*
 * Defines the enumerations shared by the models and the text that stands for each value. Every
 * EnumTexts array lists its texts in enumerator order, and that position is the one link between a
 * value and its text. A new enumerator therefore needs its text at the same position and a larger
 * array size. as_db_str and from_db convert the three types kept in the database, using those same
 * texts.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "util/enum_text.hpp"

namespace dornavelt {

// Twelve values, in step with the texts below: PiAgent is at index 6, and so is "pi_agent".
enum class AgentId { Claude, Codex, Gemini, Cursor, Openclaw, Hermes, PiAgent, Antigravity, Trae, Workbuddy, Grok, Custom };
enum class TargetScope { Global, Project, Custom };
enum class DeployStrategy { Symlink, Copy };
enum class CandidateStatus { New, AlreadyImported, Conflict };
enum class ImportStatus { Imported, Skipped, Conflict, Failed };
enum class ImportAction { Import, Skip, Rename };
enum class MoveDirection { Up, Down };
enum class DeploymentStatus { Success, Failed };
enum class DeploymentMode { Skill, LoadoutSync, Clear };
enum class DeploymentItemAction { Copied, Symlinked, BackedUp, Removed };
// Conflict also occurs in CandidateStatus and ImportStatus; the enumerations are scoped, so the
// values neither clash nor convert into each other.
enum class DeploymentStateStatus { NotDeployed, Deployed, Stale, Missing, Conflict };
enum class DeploymentSubjectKind { Skill, Loadout, Target };

template <>
struct EnumTexts<AgentId> {
    // The fixed size catches a text too many at compile time, but one too few would leave an empty
    // view at the end.
    static constexpr std::array<std::string_view, 12> texts = {
        "claude", "codex", "gemini", "cursor", "openclaw", "hermes",
        "pi_agent", "antigravity", "trae", "workbuddy", "grok", "custom"};
};
template <>
struct EnumTexts<TargetScope> {
    // "custom" is also an agent's text, so a text can be parsed only when its type is known.
    static constexpr std::array<std::string_view, 3> texts = {"global", "project", "custom"};
};
template <>
struct EnumTexts<DeployStrategy> {
    static constexpr std::array<std::string_view, 2> texts = {"symlink", "copy"};
};
template <>
struct EnumTexts<CandidateStatus> {
    static constexpr std::array<std::string_view, 3> texts = {"new", "already_imported", "conflict"};
};
template <>
struct EnumTexts<ImportStatus> {
    static constexpr std::array<std::string_view, 4> texts = {"imported", "skipped", "conflict", "failed"};
};
template <>
struct EnumTexts<ImportAction> {
    static constexpr std::array<std::string_view, 3> texts = {"import", "skip", "rename"};
};
template <>
struct EnumTexts<MoveDirection> {
    static constexpr std::array<std::string_view, 2> texts = {"up", "down"};
};
template <>
struct EnumTexts<DeploymentStatus> {
    static constexpr std::array<std::string_view, 2> texts = {"success", "failed"};
};
template <>
struct EnumTexts<DeploymentMode> {
    static constexpr std::array<std::string_view, 3> texts = {"skill", "loadout_sync", "clear"};
};
template <>
struct EnumTexts<DeploymentItemAction> {
    static constexpr std::array<std::string_view, 4> texts = {"copied", "symlinked", "backed_up", "removed"};
};
template <>
struct EnumTexts<DeploymentStateStatus> {
    static constexpr std::array<std::string_view, 5> texts = {"not_deployed", "deployed", "stale", "missing",
                                                              "conflict"};
};
template <>
struct EnumTexts<DeploymentSubjectKind> {
    static constexpr std::array<std::string_view, 3> texts = {"skill", "loadout", "target"};
};

// The stored texts of the three enumerations kept in the targets table.
template <class E>
    requires(std::same_as<E, AgentId> || std::same_as<E, TargetScope> || std::same_as<E, DeployStrategy>)
constexpr std::string_view as_db_str(E value) {
    // The stored form is the wire form, so changing one of these texts affects both saved rows and
    // JSON.
    return wire_text(value);
}

// Parses a stored text exactly (case-sensitive, untrimmed); none for anything else.
template <class E>
    requires(std::same_as<E, AgentId> || std::same_as<E, TargetScope> || std::same_as<E, DeployStrategy>)
constexpr std::optional<E> from_db(std::string_view text) {
    // Undoes as_db_str: "codex" gives Codex, "Codex" gives none. The tray menu also parses the
    // agent in its item identifiers this way.
    return enum_from_text<E>(text);
}

constexpr DeploymentSubjectKind subject_kind_for(DeploymentMode mode) {
    switch (mode) {
        case DeploymentMode::Skill: return DeploymentSubjectKind::Skill;
        case DeploymentMode::LoadoutSync: return DeploymentSubjectKind::Loadout;
        case DeploymentMode::Clear: return DeploymentSubjectKind::Target;
    }
    // Reached only by a value outside the enumeration; the switch covers the three named modes.
    return DeploymentSubjectKind::Skill;
}

// The view refers to a string literal and so stays valid for the whole program.
inline std::string_view default_loadout_organization_mode() { return "incremental"; }

}  // namespace dornavelt
