// Random numbers from one shared generator (lock-protected module "random").
#pragma once

void RandomBegin();  // seeds from the millisecond clock
void RandomEnd();
void RandomSeed(int ij, int kl);  // ij in 0..31328, kl in 0..30081
float RandomUniform();            // [0, 1)
int RandomInt(int range);         // 0 .. range - 1
int RandomRange(int a, int b);    // a .. b - 1
