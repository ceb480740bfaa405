#pragma once

// The tag restore: what the tag read kept, given to the new OPENIDs on the new account after the
// migration, by tag name (tag ids differ between accounts): the tags (each made when the new
// account lacks it), the blacklist and the remarks. It resumes: what the new account was given is
// marked in the tag store and in the work file after each call, and not sent again.

#include "core/runs/run_host.h"
#include "core/tags/tag_run.h"

namespace vendrel {

// The restore itself, on the run's thread, with the token of 编辑框_新token.
TagRunResult RestoreTags(RunContext& context, const TagRunInputs& inputs);

}  // namespace vendrel
