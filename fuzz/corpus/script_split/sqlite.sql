CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM u; END; SELECT `a;`, [b;], "c;""", 'd;''' -- e;
;