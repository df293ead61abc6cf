// placeholder: keeps the ui library non-empty until its first class lands
