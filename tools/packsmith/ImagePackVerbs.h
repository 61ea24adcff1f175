#pragma once
// packsmith's image-pack verbs. `args` are the arguments after the verb; the result is the
// process exit status: 0 done, 1 the input failed (unreadable file, broken pack, not a
// PNG), 2 a bad command line. Each verb prints its own usage for --help.
//
//   pack <binary> NUMBER=FILE.png ... [-o OUT]   store a new pack as RCDATA 1
//   unpack <binary> [NUMBER OUT.png]             list the pack, or extract one image

#include <string>
#include <vector>

int PackVerb(const std::vector<std::string>& args);
int UnpackVerb(const std::vector<std::string>& args);
