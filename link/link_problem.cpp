/*
 * Maps a failed line-setup step to its LinkProblemKind; ApplySettings, and any unnamed value,
 * lands on the return after the switch.
 */
#include "link/link_problem.h"

namespace melvaro {

LinkProblemKind LinkProblemKindOf(LineSetupStep step) {
    switch (step) {
    case LineSetupStep::ReadSettings:
        return LinkProblemKind::ReadSettings;
    case LineSetupStep::BuildSettings:
        return LinkProblemKind::BuildSettings;
    case LineSetupStep::ApplySettings:
        break;
    }
    return LinkProblemKind::ApplySettings;
}

} // namespace melvaro
