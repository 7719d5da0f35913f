// Node and field names as MQTT topic levels. A label comes from the user's node list, so it may
// hold anything; a level may not: '+' and '#' are wildcards, '/' splits levels, a leading '$' is
// the broker's own, and control bytes or broken UTF-8 make the broker drop the connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz3 {

// text as one topic level: '+', '#', '/', spaces, control bytes and bytes that are not UTF-8 as
// '_', a leading '$' as '_'; "node" when nothing is left.
std::string TopicLevel(std::string_view text);

// names made unique: a repeat gets "_2", "_3", ... after it, in list order, so a list read twice
// names its nodes the same.
std::vector<std::string> MakeUnique(std::vector<std::string> names);
// Each label as TopicLevel makes it, unique among them.
std::vector<std::string> UniqueTopicLevels(const std::vector<std::string>& labels);

// A field's "PAGE: LABEL" as a level of lowercase letters, digits and single '_':
// "HVAC actual: CO2 level" is "hvac_actual_co2_level". Also what discovery's ids are made of.
std::string FieldLevel(std::string_view field);

}  // namespace kz3
