/*
 * Builds a runnable variant of the prebuilt probe by writing its bytes, followed by a serialized
 * resource container, to a new file in the fixture's folder, and starts such a file as a child
 * process. MakeProbeWithPack goes through MakeProbe, while Run is static and takes the path that
 * either of them returned.
 */
#include "ProbeRunner.h"

std::filesystem::path ProbeRunner::MakeProbe(const std::string& name,
                                             const std::vector<ResourceEntry>& entries) const {
  std::vector<std::uint8_t> bytes = ReadBytes(PNGPACK_PROBE_PATH);
  if (!entries.empty()) {
    ResourceContainer container;
    for (const ResourceEntry& entry : entries) container.Put(entry);
    const std::vector<std::uint8_t> appended = container.Serialize();
    bytes.insert(bytes.end(), appended.begin(), appended.end());
  }
  std::filesystem::path path = Dir() / name;
  WriteBytes(path, bytes);
  // The copy is written as plain data, so it needs the execute permission before Run can start it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::filesystem::path ProbeRunner::MakeProbeWithPack(const std::string& name,
                                                     const std::vector<std::uint8_t>& pack) const {
  return MakeProbe(name, {ResourceEntry{RT_RCDATA, std::uint16_t{1}, pack}});
}

TRunResult ProbeRunner::Run(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}
