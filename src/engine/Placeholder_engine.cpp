// placeholder: keeps the engine library non-empty until its first class lands
