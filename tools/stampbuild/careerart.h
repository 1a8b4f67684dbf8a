// The career's art: the chooser, career, calendar and shop backdrops, the
// licence card, the funds plate, the cheque, certificate and champion
// pictures and the upgrade pictures.
#pragma once

#include <string>
#include <vector>

const std::vector<std::string>& CareerArtNames();
// Writes every one of them into the folder; the count written.
int CareerArtWrite(const std::string& out_dir);
