-- The cooperative's debit note adjusts a late instalment: its flags, once 95-consultas.sql has
-- added their columns.
UPDATE GVA15 SET AJUSTE_FECHA_ALTERNATIVA = 'S', REGISTRA_INTERES_POR_MORA = 'S'
  WHERE IDENT_COMP = 'NDM';
