// Tone tables of the legacy image writers, built from the colour lists of the settings.
#pragma once

void buildToneTables();
