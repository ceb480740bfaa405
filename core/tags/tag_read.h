#pragma once

// The tag read: each row's tags (by name), remark and UnionID read from the original account
// before its migration, and its blacklist, kept in the tag store and in the work file. It resumes:
// a follower read once is not asked for again, nor a blacklist read whole.

#include "core/runs/run_host.h"
#include "core/tags/tag_run.h"

namespace vendrel {

// The read itself, on the run's thread, with the token of 编辑框_原token.
TagRunResult ReadTags(RunContext& context, const TagRunInputs& inputs);

}  // namespace vendrel
