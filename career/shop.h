// The upgrade shop of the career car: the summary of the car with the parts
// owned, five catalogs of parts, and the paint kit on the career's slot.
#pragma once

struct Upgrade;
struct UpgradeSet;

void UpgradeShop();
bool can_afford(int price);
// Fatal when can_afford refuses the amount.
void CareerDebit(int debit);

// What a click on a catalog row does (the rules without the dialogs):
enum ShopClick : int {
  SHOP_REMOVE = 0,       // owned: asks, then removes (no refund)
  SHOP_NOT_ALLOWED = 1,  // a higher class
  SHOP_REQUIRES = 2,     // the required part is not owned
  SHOP_BUY = 3,          // asks, then buys
  SHOP_CANT_AFFORD = 4,
};
// The rule for the set's upgrade at index; required_index is the index of
// the part it requires (-1 none).
ShopClick ShopClickRule(const UpgradeSet& set, int index, int* required_index);
// The set index of a key, compared without regard to case; -1 when missing.
int ShopFindUpgrade(const UpgradeSet& set, const char* key);
