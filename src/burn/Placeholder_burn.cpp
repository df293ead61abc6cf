// placeholder: keeps the burn library non-empty until its first class lands
