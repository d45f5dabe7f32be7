// Writes the plug-in's Turtle description: the fixed head
// (resources/lv2/tarvel_head.ttl), the port groups and every port of the
// port table, with its range, default and list entries.
//   tarvel_write_plugin_ttl HEAD.ttl OUT.ttl
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/lv2/plugin_ports.h"

namespace {

using namespace tarvel::lv2;

// Turtle's string escapes for the texts we write.
std::string quoted(const char* text) {
  // Only the quote mark and the backslash are escaped, so a"b comes out as "a\"b". Other
  // characters pass unchanged, so a text must hold no line break, which a Turtle string in single
  // quote marks cannot contain.
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

// Every line written here ends in a semicolon, the last one too; Turtle allows that before the
// closing bracket, which write_control() writes.
void write_range(std::ostream& out, const PortRange& range,
                 int32_t default_value) {
  out << "        lv2:default " << default_value << " ;\n"
      << "        lv2:minimum " << range.min << " ;\n"
      << "        lv2:maximum " << range.max << " ;\n";
  switch (range.kind) {
    case PortKind::kToggle:
      out << "        lv2:portProperty lv2:toggled ;\n";
      break;
    case PortKind::kInteger:
      out << "        lv2:portProperty lv2:integer ;\n";
      break;
    case PortKind::kList:
      out << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
      // The value is the range's minimum plus the entry's index, as PortRange lays down: for Sync,
      // 0 + 0 labels Internal and 0 + 1 labels External.
      for (std::size_t i = 0; i < range.entries.size(); ++i) {
        out << "        lv2:scalePoint [ rdfs:label "
            << quoted(range.entries[i]) << " ; rdf:value "
            << range.min + static_cast<int32_t>(i) << " ] ;\n";
      }
      break;
  }
}

// Writes one bracketed port without the comma before it, which the caller supplies. The symbol
// goes out unescaped, so it must need no escaping. A null group leaves the group line out.
void write_control(std::ostream& out, uint32_t index, const std::string& symbol,
                   const std::string& name, const PortRange& range,
                   int32_t default_value, const char* group) {
  out << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"" << symbol << "\" ;\n"
      << "        lv2:name " << quoted(name.c_str()) << " ;\n";
  if (group) out << "        pg:group tarvel:" << group << " ;\n";
  write_range(out, range, default_value);
  out << "    ]";
}

// Writes one lv2:port list that goes on from the head's text, so the head must end inside the
// plug-in's own statement, ready for another property.
void write_ports(std::ostream& out) {
  out << "    lv2:port [\n"
         "        a lv2:InputPort , atom:AtomPort ;\n"
         "        atom:bufferType atom:Sequence ;\n"
         "        atom:supports midi:MidiEvent , time:Position ;\n"
         "        lv2:designation lv2:control ;\n"
         "        lv2:index "
      << kPortInput
      << " ;\n"
         "        lv2:symbol \"in\" ;\n"
         "        lv2:name \"MIDI In\"\n"
         "    ] , [\n"
         "        a lv2:OutputPort , atom:AtomPort ;\n"
         "        atom:bufferType atom:Sequence ;\n"
         "        atom:supports midi:MidiEvent ;\n"
         "        lv2:index "
      << kPortOutput
      << " ;\n"
         "        lv2:symbol \"out\" ;\n"
         "        lv2:name \"MIDI Out\"\n"
         "    ] , [\n"
         "        a lv2:OutputPort , lv2:ControlPort ;\n"
         "        lv2:designation lv2:latency ;\n"
         "        lv2:portProperty lv2:reportsLatency , lv2:integer , "
         "pprop:notOnGUI ;\n"
         "        lv2:index "
      << kPortLatency
      << " ;\n"
         "        lv2:symbol \"latency\" ;\n"
         "        lv2:name \"Latency\" ;\n"
         "        lv2:minimum 0 ;\n"
         "        lv2:maximum 192000\n"
         "    ]";
  // The index runs on through both loops, in the order object_port_index() assumes. The six global
  // ports take 3 to 8 and the first arpeggiator's fifteen take 9 to 23, so the second one's
  // channel is port 24.
  uint32_t index = kFirstGlobalPort;
  for (const GlobalPort& port : kGlobalPorts) {
    out << " ,\n";
    write_control(out, index++, port.symbol, port.name, port.range,
                  port.default_value, nullptr);
  }
  for (int k = 0; k < tarvel::kObjectCount; ++k) {
    // The loop counts from 0 for object_port_default(), but texts count from 1: object 0 gets the
    // symbol channel_1 and the name "1: Channel".
    const std::string group = "arpeggiator" + std::to_string(k + 1);
    for (const ObjectPort& port : kObjectPorts) {
      out << " ,\n";
      write_control(out, index++,
                    port.symbol + std::string("_") + std::to_string(k + 1),
                    std::to_string(k + 1) + ": " + port.name, port.range,
                    object_port_default(k, port), group.c_str());
    }
  }
  // The full stop closes the plug-in's statement, so write_groups(), which opens new subjects, has
  // to come after.
  out << " .\n";
}

void write_groups(std::ostream& out) {
  for (int k = 1; k <= tarvel::kObjectCount; ++k) {
    // This name must match the group that write_ports() gives its ports, or they would refer to a
    // group that is never described.
    out << "\ntarvel:arpeggiator" << k << "\n    a pg:Group ;\n"
        << "    lv2:symbol \"arpeggiator" << k << "\" ;\n"
        << "    rdfs:label \"Arpeggiator " << k << "\" .\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tarvel_write_plugin_ttl HEAD.ttl OUT.ttl\n";
    return 2;
  }
  std::ifstream head(argv[1]);
  if (!head) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << head.rdbuf();
  write_ports(text);
  write_groups(text);
  // The text goes to a file beside the target and is renamed over it only once written, so a
  // failed write leaves an earlier description as it was.
  const std::string temporary = std::string(argv[2]) + ".new";
  {
    std::ofstream out(temporary);
    out << text.str();
    // A failed open shows here too, since the stream then stays in its failed state. The enclosing
    // block closes the file before the rename.
    if (!out.flush()) {
      std::cerr << temporary << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
