#pragma once

// The tags file's records (record_format.h): followers' tags and remarks, pages of the original
// account's blacklist, and what a restore has given the new account. Read past damage as a work
// file is (record_reader.h); written by WorkFile (work_file_tags.cpp) with the Put functions here.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/record_reader.h"
#include "core/storage/tag_records.h"

namespace vendrel {

// What a read of a tags file came to: `followers` records of followers read (a follower read
// twice counts twice), the records that could not be read, and the bytes, as for a work file.
struct TagFileStats {
  WorkFileOutcome outcome = WorkFileOutcome::Complete;
  long long followers = 0;
  long long lostRecords = 0;
  std::size_t goodBytes = 0;
  std::size_t lostBytes = 0;
  std::vector<WorkFilePiece> readable;
};

// Reads the bytes of a tags file (written by WorkFile::AppendTags, AppendBlacklist and AppendGiven)
// into `take`, `blacklist` and `given`, in the order written: every whole record that reads, past a
// damaged one as a work file is read.
TagFileStats ReadTagFile(std::string_view bytes,
                         const std::function<void(const FollowerTags&)>& take,
                         const std::function<void(const BlacklistPage&)>& blacklist = {},
                         const std::function<void(const GivenMarks&)>& given = {});

// One follower of a FollowerTags record.
void PutFollowerTags(std::string& record, const FollowerTags& follower);

// One follower of a Given record.
void PutGivenMarks(std::string& record, const GivenMarks& marks);

// The payload of a Blacklist record.
void PutBlacklistPage(std::string& record, const BlacklistPage& page);

}  // namespace vendrel
